#pragma once
// The editor's file dialogs. Where the desktop offers its own dialog, that one
// opens (in the desktop's language); the toolkit's dialog, used everywhere
// else, shows its folder list in Portuguese: the type column, and dates and
// sizes written the Brazilian way, which the toolkit takes from the system's
// settings instead of the interface's language.
#include <QString>

class QFileDialog;
class QWidget;

namespace mobris {

// Gives a file dialog the Portuguese folder list; call right after creating it.
void portugueseFileDialog(QFileDialog& dialog);

// Modal open and save dialogs; an empty text when cancelled.
QString askOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
QString askSaveFileName(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);

}  // namespace mobris
