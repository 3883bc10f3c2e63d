#include "ui/viewport/render_command.h"
#include "core/heap_tuning.h"
#include "host/app.h"

int main(int argc, char** argv) {
  mobris::keepFreedMemoryForReuse();
  // `mobris --render SCENE.yaml --png OUT.png` draws a scene file without the editor.
  if (mobris::isRenderCommand(argc, argv)) return mobris::runRenderCommand(argc, argv);
  return mobris::runHost(argc, argv);
}
