/*
 * Wraps BlendExporter so each export request goes out through HostBridge::exportBlend, and each
 * change of the exporter's busy state comes back as Qt signals for the menus and the status bar.
 */
#include "host/blend_export_controller.h"

namespace mobris {

BlendExportController::BlendExportController(HostBridge& bridge, BlendExporter::Gather gather,
                                             QObject* parent, BlendExporter::Log log)
    : QObject(parent) {
  auto send = [&bridge](const BlendRequest& request, BlendExporter::Finished finished) {
    bridge.exportBlend(request.body, request.fileName, [finished](const HostOutcome& outcome) {
      // A cancelled dialog is not a failure.
      finished(outcome.error);
    });
  };
  exporter_ = std::make_unique<BlendExporter>(std::move(gather), send, std::move(log));
  // Both signals fire on every busy change. statusText reads busy() again, so the text always
  // matches the state that was just reported.
  exporter_->subscribe([this](const BlendBusyChange& change) {
    emit busyChanged(change.after.has_value());
    emit statusChanged(statusText());
  });
}

BlendExportController::~BlendExportController() = default;

QString BlendExportController::statusText() const {
  return busy() ? QStringLiteral("Exportando para o Blender…") : QString();
}

}  // namespace mobris
