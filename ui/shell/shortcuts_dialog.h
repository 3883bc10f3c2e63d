#pragma once
// The "Atalhos de teclado" dialog: four groups of keys in two columns.
#include <QDialog>
#include <QString>
#include <vector>

namespace mobris {

struct ShortcutRow {
  QString keys;
  QString description;
};

struct ShortcutGroup {
  QString title;
  std::vector<ShortcutRow> rows;
};

// The groups in display order.
const std::vector<ShortcutGroup>& shortcutGroups();

class ShortcutsDialog : public QDialog {
 public:
  explicit ShortcutsDialog(QWidget* parent = nullptr);
};

}  // namespace mobris
