#pragma once
// The "Caminho" section of path-following furniture: how to edit the path in
// the viewport, buttons for a new branch, deleting the marked point and going
// back to the straight path, and a line with the point count and the marked
// point's position.
#include <QString>
#include <string>

#include "core/object_state.h"
#include "core/path_edit.h"
#include "core/scene_store.h"
#include "ui/panels/controls.h"

class QLabel;
class QPushButton;

namespace mobris::panels {

// The hint: "Com a mesa selecionada, o traçado aparece no tampo. …" with
// the ending "o" when `what` starts with "o " ("o sofá"), else "a".
RichText pathHint(const std::string& what, const std::string& where);
// "3 pontos · marcado: (1,20, -0,35) m" or "2 pontos · clique num ponto para marcar".
std::string pathClosingLine(const FloorPath& path, std::optional<int> marked);

class PathSection : public Section {
 public:
  // `nodeId` is the node holding `object`; `marks` must outlive the section.
  PathSection(SceneStore& scene, PathEditState& marks, std::string nodeId, ObjectPtr object,
              const std::string& what = "a mesa", const std::string& where = "no tampo",
              QWidget* parent = nullptr);
  ~PathSection() override;

  void refresh();
  QPushButton* branchButton() const { return branch_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* straightButton() const { return straight_; }
  QLabel* hint() const { return hint_; }
  QLabel* closingLine() const { return closing_; }

 private:
  SceneStore& scene_;
  PathEditState& marks_;
  std::string id_;
  ObjectPtr object_;
  QLabel* hint_ = nullptr;
  QPushButton* branch_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* straight_ = nullptr;
  QLabel* closing_ = nullptr;
  std::size_t marksToken_ = 0;
  std::size_t objectToken_ = 0;
};

}  // namespace mobris::panels
