#pragma once
// How the program's memory keeps large blocks: each block of 1 MiB or more mapped on its own.
//
// By default the C library raises that threshold, up to 32 MiB, every time such a block is freed
// (a diff's tables, the text of a program of a million lines). After that the buffers of a
// document of some megabytes that grows while a long text is loaded live on the heap, and each
// growth copies the whole buffer on the window's thread: tens of milliseconds at a time. A mapped
// block grows in place instead.

namespace kalvort::app {

// Called once at start, before the window is made.
void KeepLargeBlocksMapped();

}  // namespace kalvort::app
