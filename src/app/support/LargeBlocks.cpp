#include "support/LargeBlocks.h"

#include <malloc.h>

namespace kalvort::app {

void KeepLargeBlocksMapped() {
#ifdef M_MMAP_THRESHOLD
  // Setting the threshold also stops the library from moving it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace kalvort::app
