/*
 * Builds the export tree for one scene node, either from the document's group hierarchy or from
 * the display tree of a shown object. Groups recurse into their listed children; a shown object's
 * display tree is copied, pruned of empty branches, named after its parts and flattened until
 * nothing changes. Materials are swapped for one copy per distinct display material, through a map
 * the caller keeps across calls so that nodes share copies. Top nodes take their world transform,
 * inner nodes their local one.
 */
#include "export/export_tree.h"

#include <algorithm>
#include <cctype>

#include "core/display.h"
#include "core/registry.h"
#include "core/scene_store.h"

namespace mobris {

namespace {

// Joins an inherited name and a label, giving names such as "Mesa · Perna".
const char* kSeparator = " \xC2\xB7 ";  // space, middle dot, space

ExportNode copyGroup(const DisplayGroup& group);

ExportNode copyMesh(const DisplayMesh& mesh) {
  ExportNode n;
  n.name = mesh.name;
  // A mesh only moves along y inside its group, with no yaw and unit scale.
  n.matrix = nodeMatrix(0, mesh.y, 0, 0, 1);
  n.geometry = mesh.visible && !mesh.helper ? mesh.geometry : nullptr;
  n.material = mesh.material;
  // Invisible and helper meshes carry no geometry: pruning removes them.
  return n;
}

ExportNode copyGroup(const DisplayGroup& group) {
  ExportNode n;
  n.partKind = group.partKind;
  n.matrix = nodeMatrix(group.pos[0], group.pos[1], group.pos[2], group.rot, group.scale);
  for (const DisplayMesh& m : group.meshes) n.children.push_back(copyMesh(m));
  for (const DisplayGroup& g : group.children) n.children.push_back(copyGroup(g));
  return n;
}

// Removes dropped meshes and, depth first, non-mesh nodes left without children.
void prune(ExportNode& node) {
  // Children are pruned first, so a group whose children all vanish is removed in the same pass.
  for (auto& c : node.children) prune(c);
  node.children.erase(std::remove_if(node.children.begin(), node.children.end(),
                                     [](const ExportNode& c) {
                                       if (c.isMesh()) return false;
                                       return c.children.empty();
                                     }),
                      node.children.end());
}

// Meshes are named prefix, separator, part label; part-kind groups extend the prefix their
// children inherit; any other group loses its name so flattening can dissolve it.
void nameTree(ExportNode& node, const std::string& inherited, const PackRegistry& registry,
              MaterialCopies& copies) {
  for (ExportNode& c : node.children) {
    std::string carry = inherited;
    if (c.isMesh()) {
      std::string label = c.name.empty() ? "Malha" : partLabel(c.name);
      c.name = inherited + kSeparator + label;
      if (c.material) {
        auto it = copies.find(c.material.get());
        if (it == copies.end())
          it = copies.emplace(c.material.get(), std::make_shared<const PbrMaterial>(*c.material)).first;
        c.material = it->second;
      }
    } else if (!c.partKind.empty()) {
      c.name = inherited + kSeparator + registry.kindLabel(c.partKind);
      carry = c.name;
    } else {
      c.name.clear();
    }
    c.partKind.clear();
    nameTree(c, carry, registry, copies);
  }
}

// One flattening step over the subtree below `node`; true when it changed something.
bool flattenOnce(ExportNode& node) {
  for (std::size_t i = 0; i < node.children.size(); ++i) {
    ExportNode& c = node.children[i];
    if (!c.isMesh() && c.name.empty()) {
      // The group's children move to the end of the parent's list, so sibling order can change.
      if (isIdentity(c.matrix)) {
        std::vector<ExportNode> moved = std::move(c.children);
        node.children.erase(node.children.begin() + static_cast<std::ptrdiff_t>(i));
        for (auto& m : moved) node.children.push_back(std::move(m));
        // Returning at once matters: the erase invalidates `c` and the loop index.
        return true;
      }
      // A nameless group with one named identity child takes the child's name and grandchildren
      // while keeping its own matrix.
      if (c.children.size() == 1 && !c.children[0].isMesh() && !c.children[0].name.empty() &&
          isIdentity(c.children[0].matrix)) {
        ExportNode only = std::move(c.children[0]);
        c.children.clear();
        c.name = only.name;
        for (auto& m : only.children) c.children.push_back(std::move(m));
        return true;
      }
    }
    // Each change restarts from the root; buildExportNode repeats until a full pass changes
    // nothing.
    if (flattenOnce(c)) return true;
  }
  return false;
}

}  // namespace

std::string partLabel(const std::string& partName) {
  static const std::map<std::string, std::string> kLabels = {
      {"vaso", "Corpo"}, {"terra", "Terra"},       {"prato", "Pratinho"},
      {"pe", "P\xC3\xA9"}, {"perna", "Perna"},     {"travessa", "Travessa"},
      {"leaf", "Folhas"},  {"petal", "P\xC3\xA9talas"}, {"bark", "Caule"},
  };
  auto it = kLabels.find(partName);
  return it == kLabels.end() ? partName : it->second;
}

Mat4 nodeMatrix(double x, double y, double z, double yaw, double scale) {
  Mat4 m = Mat4::translation({x, y, z}) * Mat4::rotationY(yaw) * Mat4::scaling({scale, scale, scale});
  return m;
}

bool isIdentity(const Mat4& m) {
  static const Mat4 id;
  // Exact comparison: a matrix off by any rounding error counts as non-identity and keeps its
  // group.
  for (int i = 0; i < 16; ++i)
    if (m.m[i] != id.m[i]) return false;
  return true;
}

bool isJpegAddress(const std::string& address) {
  // The query part is dropped before the suffix test, so "a.JPG?v=2" counts as JPEG.
  std::string a = address.substr(0, address.find('?'));
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto ends = [&](const std::string& suffix) {
    return a.size() >= suffix.size() && a.compare(a.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  return ends(".jpg") || ends(".jpeg");
}

std::vector<std::string> exportRoots(const SceneStore& scene, ExportScope scope) {
  if (scope == ExportScope::Scene) return scene.roots();
  return scene.doc().topLevel(scene.selection());
}

ExportNode buildExportNode(const SceneStore& scene, const DisplayModel& display,
                           const PackRegistry& registry, const std::string& id, bool top,
                           MaterialCopies& copies) {
  ExportNode e;
  NodePtr node = scene.node(id);
  if (!node) return e;
  e.name = node->name;
  if (top) {
    // A top node has no exported ancestors, so its world transform places it.
    WorldTransform w = scene.doc().worldTransform(id);
    e.matrix = nodeMatrix(w.x, w.y, w.z, w.rot, w.scale);
  } else {
    e.matrix = nodeMatrix(node->pos[0], node->pos[1], node->pos[2], node->rot, node->scaleOr1());
  }
  if (node->isGroup()) {
    for (const std::string& child : node->children)
      e.children.push_back(buildExportNode(scene, display, registry, child, false, copies));
    return e;
  }
  const DisplayObject* shown = display.object(id);
  // Without a displayed object, the node keeps only its name and matrix and is not pruned.
  if (!shown) return e;
  ExportNode copy = copyGroup(shown->root);
  // The display root's own matrix is dropped; its children hang under the scene node's matrix.
  e.children = std::move(copy.children);
  prune(e);
  nameTree(e, e.name, registry, copies);
  while (flattenOnce(e)) {
  }
  return e;
}

}  // namespace mobris
