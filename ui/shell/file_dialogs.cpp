/*
 * Both dialogs are the toolkit's own QFileDialog with a proxy wrapped around its folder list. The
 * proxy rewrites only the display text of the type, size and modified columns, and passes every
 * other role and column through to the file model.
 */
#include "ui/shell/file_dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace mobris {

namespace {

// The folder list's columns as the toolkit's file model numbers them.
enum Column { kName = 0, kSize = 1, kType = 2, kModified = 3 };

class PortugueseFolderList : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    // Other roles, such as icons, reach the file model unchanged.
    if (role != Qt::DisplayRole || !index.isValid()) return QIdentityProxyModel::data(index, role);
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files) return QIdentityProxyModel::data(index, role);
    // The file model's accessors need the source index, not the proxy's.
    const QModelIndex source = mapToSource(index);
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    switch (index.column()) {
      case kType: {
        const QFileInfo info = files->fileInfo(source);
        // Drive roots read "Unidade" and folders "Pasta"; "notes.pdf" reads "Arquivo pdf", and a
        // file with no suffix reads "Arquivo".
        if (info.isDir()) return info.isRoot() ? QStringLiteral("Unidade") : QStringLiteral("Pasta");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Arquivo") : QStringLiteral("Arquivo ") + suffix;
      }
      case kModified: {
        const QDateTime when = files->lastModified(source);
        return when.isValid() ? brazil.toString(when, QLocale::ShortFormat) : QString();
      }
      case kSize:
        // Folders show an empty size.
        if (files->isDir(source)) return QString();
        return brazil.formattedDataSize(files->size(source));
      default: return QIdentityProxyModel::data(index, role);
    }
  }
};

}  // namespace

void portugueseFileDialog(QFileDialog& dialog) {
  // An existing proxy is kept. The dialog owns the new one, so it is deleted along with the
  // dialog.
  if (!dialog.proxyModel()) dialog.setProxyModel(new PortugueseFolderList(&dialog));
}

QString askOpenFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
  QFileDialog dialog(parent, caption, folder, filter);
  portugueseFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted) return {};
  // value(0) gives an empty string when nothing was selected.
  return dialog.selectedFiles().value(0);
}

QString askSaveFileName(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter) {
  // No starting folder is passed, so the toolkit picks one; selectFile then fills in the proposed
  // name.
  QFileDialog dialog(parent, caption, QString(), filter);
  portugueseFileDialog(dialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!proposed.isEmpty()) dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles().value(0);
}

}  // namespace mobris
