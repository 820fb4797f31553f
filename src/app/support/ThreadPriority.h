#pragma once
// Background threads that do many controllers' work at once (tens of them, each with a device
// worker) must not crowd the window's thread off the processor: they run at a lower priority.

namespace kalvort::app {

// Lowers the calling thread's scheduling priority (and so that of the threads it starts later)
// to that of background work. Does nothing where that is not possible.
void LowerThreadPriority();

}  // namespace kalvort::app
