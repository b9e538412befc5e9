#include "memory_allocator.h"

// Any C library header says which library it is.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// glibc's own starting value.
constexpr int MMAP_THRESHOLD_BYTES = 128 * 1024;

} // namespace

void set_up_memory_allocator()
{
#if defined(__GLIBC__)
    // glibc raises its mmap threshold to the size of each mapped block freed (up to 32 MB), so
    // after the first page every page's buffers come from the worker threads' heaps, which keep
    // much of what is freed: peak RSS then grows with the pages of the run, not with the pages in
    // flight. With the threshold fixed, such a buffer is a mapping of its own, returned on free.
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
#endif
}
