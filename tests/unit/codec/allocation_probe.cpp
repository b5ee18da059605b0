// Replaces the global allocation functions of the codec test binary.
#include "allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {
// Kept per thread, so allocations made by other threads do not disturb a test's reading.
thread_local size_t largest_allocation = 0;
}  // namespace

namespace codec_test {
void ResetLargestAllocation() { largest_allocation = 0; }
size_t LargestAllocation() { return largest_allocation; }
}  // namespace codec_test

// Records the size before allocating, so even a request malloc refuses is seen. A zero-size
// request asks malloc for one byte, since operator new must return a non-null pointer and
// malloc(0) may return null.
void* operator new(size_t size) {
  if (size > largest_allocation) largest_allocation = size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so array allocations are measured too.
void* operator new[](size_t size) { return operator new(size); }
// The replaced new forms get their memory from malloc, so every delete form releases it with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
