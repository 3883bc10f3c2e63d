#pragma once
// The window side of the Blender export: runs BlendExporter through the host
// bridge and tells the menus and the status bar what is going on.
#include <QObject>
#include <QString>
#include <memory>

#include "export/blend_export.h"
#include "host/host_bridge.h"

namespace mobris {

class BlendExportController : public QObject {
  Q_OBJECT
 public:
  // `gather` builds the scope's GLB and studio input on the UI thread (nothing
  // when there is nothing to export or the viewport was never shown).
  BlendExportController(HostBridge& bridge, BlendExporter::Gather gather, QObject* parent = nullptr,
                        BlendExporter::Log log = {});
  ~BlendExportController() override;

  bool busy() const { return exporter_->busy().has_value(); }
  const std::optional<BlendScope>& scope() const { return exporter_->busy(); }
  // "Exportando para o Blender…" while busy, else empty.
  QString statusText() const;

  // The two menu entries: "Seleção (.blend)" and "Cena inteira (.blend)".
  void exportToBlender(BlendScope scope) { exporter_->exportToBlender(scope); }

 signals:
  void busyChanged(bool busy);
  void statusChanged(const QString& text);

 private:
  std::unique_ptr<BlendExporter> exporter_;
};

}  // namespace mobris
