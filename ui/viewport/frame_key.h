#pragma once
// What a frame of the 3D view shows, as one number.
#include <cstdint>

#include <QSize>

#include "ui/render/render_types.h"

namespace mobris::viewport {

// The items (geometry, material, placement), lights, overlays, settings,
// camera and size of a frame. Equal keys draw equal pictures as long as the
// lists they came from are kept alive (the geometry and material addresses
// cannot be reused meanwhile).
std::uint64_t frameKey(const render::RenderList& list, const render::FrameSettings& settings,
                       const render::Camera& camera, QSize size);

}  // namespace mobris::viewport
