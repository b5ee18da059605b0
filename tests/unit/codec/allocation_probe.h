// Watches the size of single allocations on the current thread, so a test
// can show that a size field was checked before anything was allocated.
#ifndef KELVOR_TESTS_UNIT_CODEC_ALLOCATION_PROBE_H_
#define KELVOR_TESTS_UNIT_CODEC_ALLOCATION_PROBE_H_

#include <cstddef>

namespace codec_test {

void ResetLargestAllocation();
size_t LargestAllocation();

}  // namespace codec_test

#endif  // KELVOR_TESTS_UNIT_CODEC_ALLOCATION_PROBE_H_
