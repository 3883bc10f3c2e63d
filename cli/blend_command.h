#pragma once
// mobris-cli export CENA.yaml --blend ARQUIVO [--selection NOME]... [--aspect A]

namespace mobris {

class HeadlessEditor;

// Takes main's arguments as they are (argv[1] is "export"), with the editor
// the scene is loaded into (its packs already booted, as for every command).
// Exit code 0 on success (the path written is printed), 2 for bad arguments
// or an unreadable scene, 1 when the export itself fails (the reason goes to
// standard error).
int runExportBlendCommand(int argc, char** argv, HeadlessEditor& editor);

}  // namespace mobris
