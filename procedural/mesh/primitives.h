#pragma once
// Geometry primitives. Segment counts are whole numbers and are raised to the
// smallest count that still makes a shape (noted per primitive). All
// primitives return indexed geometries with normals and texture coordinates.
#include <numbers>
#include <vector>

#include "procedural/mesh/geometry.h"
#include "procedural/mesh/vec.h"

namespace mobris {

// Box centred on the origin; every face a grid whose uv spans 0..1.
Geometry boxGeometry(double width, double height, double depth, int widthSegments = 1,
                     int heightSegments = 1, int depthSegments = 1);

// Box with edges and corners rounded by `radius` (capped at half of every
// side), `segments` grid cells bending around each edge. Non-indexed.
Geometry roundedBoxGeometry(double width, double height, double depth, int segments,
                            double radius);

// Cylinder (or cone / frustum) centred on the origin along Y. The ring vertex
// at angle θ lies at (r·sin θ, y, r·cos θ), θ running from thetaStart over
// thetaLength; the seam vertex is repeated. Caps (unless open) only for a
// non-zero radius. radialSegments ≥ 3, heightSegments ≥ 1.
Geometry cylinderGeometry(double radiusTop, double radiusBottom, double height,
                          int radialSegments = 8, int heightSegments = 1, bool openEnded = false,
                          double thetaStart = 0, double thetaLength = 2 * std::numbers::pi);

// Surface of revolution of (radius, height) points about Y. The point (r, y)
// at angle φ lies at (r·sin φ, y, r·cos φ); segments + 1 rings (seam repeated);
// uv = (ring / segments, point / (points − 1)). segments ≥ 1; needs ≥ 2 points.
Geometry latheGeometry(const std::vector<Vec2>& points, int segments = 12, double phiStart = 0,
                       double phiLength = 2 * std::numbers::pi);

// Sphere centred on the origin. For polar angle t from the top and azimuth a:
// (−r·sin t·cos a, r·cos t, r·sin t·sin a). widthSegments ≥ 3, heightSegments ≥ 2.
Geometry sphereGeometry(double radius, int widthSegments = 32, int heightSegments = 16,
                        double phiStart = 0, double phiLength = 2 * std::numbers::pi, double thetaStart = 0,
                        double thetaLength = std::numbers::pi);

// Torus in the XY plane around Z. radialSegments ≥ 2 (around the tube),
// tubularSegments ≥ 3 (along the ring).
Geometry torusGeometry(double radius, double tube, int radialSegments = 12,
                       int tubularSegments = 48, double arc = 2 * std::numbers::pi);

// Disc fan in the XY plane facing +Z, first rim vertex at +X. segments ≥ 3.
Geometry circleGeometry(double radius, int segments = 32, double thetaStart = 0,
                        double thetaLength = 2 * std::numbers::pi);

// Capsule along Y, centred: a straight part of `length` between hemispherical caps.
Geometry capsuleGeometry(double radius, double length, int capSegments = 4,
                         int radialSegments = 8, int lengthSegments = 1);

// Plane in the XY plane facing +Z, centred; uv 0..1.
Geometry planeGeometry(double width, double height, int widthSegments = 1,
                       int heightSegments = 1);

// Tube of radius `radius` along the centripetal Catmull-Rom curve through the
// points. tubularSegments ≥ 1, radialSegments ≥ 3. Fewer than two points give
// an empty geometry.
Geometry tubeGeometry(const std::vector<Vec3>& points, int tubularSegments = 64,
                      double radius = 1, int radialSegments = 8, bool closed = false);

// Triangulation of a simple 2D outline by ear clipping: indices into the
// outline, three per triangle, each triangle counter-clockwise.
std::vector<std::uint32_t> triangulatePolygon(const std::vector<Vec2>& outline);

// Filled outline in the XY plane facing +Z; uv = (x, y).
Geometry polygonGeometry(const std::vector<Vec2>& outline);

}  // namespace mobris
