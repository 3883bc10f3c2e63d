#pragma once

namespace mobris {

// Keeps memory the program frees for its next allocations instead of giving
// it back to the system at once. Meshes are built and thrown away in bursts
// (every slider move rebuilds one), and handing their buffers back only to
// fault fresh zeroed pages in a moment later costs more than building them.
// Call once, first thing in main. Does nothing where the C library has no
// such settings.
void keepFreedMemoryForReuse();

}  // namespace mobris
