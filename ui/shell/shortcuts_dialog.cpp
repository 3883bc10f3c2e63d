/*
 * Holds the fixed list of key groups and builds a dialog that lays them out two groups per column,
 * each group a heading over a grid of descriptions and key badges. The labels carry the object
 * names GroupTitle and KeyBadge, which the application style sheet styles; closing goes through
 * the button box's rejected signal.
 */
#include "ui/shell/shortcuts_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mobris {

const std::vector<ShortcutGroup>& shortcutGroups() {
  // Built once on the first call; the dialog reads it in vector order, which is the display order.
  static const std::vector<ShortcutGroup> groups = {
      {"Ferramentas",
       {{"V", "Selecionar e arrastar pelo chão"},
        {"G", "Mover (gizmo)"},
        {"R", "Girar (gizmo)"},
        {"S", "Escalar (gizmo)"},
        {"F", "Enquadrar a cena"}}},
      {"Seleção",
       {{"Clique", "Seleciona (o grupo inteiro primeiro)"},
        {"Clique de novo", "Entra no grupo / na parte do conjunto"},
        {"Ctrl / Shift + clique", "Soma à seleção"},
        {"Ctrl A", "Seleciona tudo"},
        {"Esc", "Limpa a seleção"}}},
      {"Edição",
       {{"Arrastar", "Move pelo chão · Alt troca grade/livre"},
        {"Ctrl D", "Duplica"},
        {"Ctrl G / Ctrl ⇧ G", "Agrupa / desagrupa"},
        {"[  ]", "Diminui / aumenta a escala"},
        {"Delete", "Remove"}}},
      {"Arquivo e painéis",
       {{"Ctrl S", "Salva"},
        {"Ctrl ⇧ S", "Salva uma cópia .yaml"},
        {"Ctrl O", "Abre uma cena"},
        {"Ctrl N", "Cena nova"},
        {"Ctrl [  /  Ctrl ]", "Mostra / esconde os painéis"}}},
  };
  return groups;
}

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Atalhos de teclado");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 20, 24, 18);
  outer->setSpacing(16);
  auto* title = new QLabel("Atalhos de teclado", this);
  title->setStyleSheet("font-size: 16px; font-weight: 600;");
  outer->addWidget(title);

  auto* columns = new QHBoxLayout;
  columns->setSpacing(32);
  QVBoxLayout* column = nullptr;
  int index = 0;
  for (const ShortcutGroup& group : shortcutGroups()) {
    // Groups 0 and 1 fill the first column and 2 and 3 the second; a fifth group would start a
    // third column.
    if (index % 2 == 0) {
      column = new QVBoxLayout;
      column->setSpacing(18);
      columns->addLayout(column, 1);
    }
    ++index;
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    // Headings are shown upper-cased whatever the case of the stored title.
    auto* heading = new QLabel(group.title.toUpper(), this);
    heading->setObjectName("GroupTitle");
    box->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const ShortcutRow& r : group.rows) {
      auto* description = new QLabel(r.description, this);
      auto* key = new QLabel(r.keys, this);
      key->setObjectName("KeyBadge");
      grid->addWidget(description, row, 0);
      grid->addWidget(key, row, 1, Qt::AlignRight);
      ++row;
    }
    // Only the description column stretches, so the key badges stay pinned to the right.
    grid->setColumnStretch(0, 1);
    box->addLayout(grid);
    column->addLayout(box);
  }
  // A trailing stretch in each column keeps the groups top-aligned when the columns differ in
  // height.
  for (int i = 0; i < columns->count(); ++i)
    if (auto* l = qobject_cast<QVBoxLayout*>(columns->itemAt(i)->layout())) l->addStretch(1);
  outer->addLayout(columns);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  QPushButton* close = buttons->button(QDialogButtonBox::Close);
  close->setText("Fechar");
  close->setIcon(QIcon());  // the platform style adds a stock icon to standard buttons
  // The Close role emits rejected, so the button closes the dialog the same way Esc does.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  outer->addWidget(buttons);
}

}  // namespace mobris
