// The monotonic clock as one number, for connection times and elapsed
// status ticks. No windows.h here.
#ifndef KELVOR_APP_SHARED_STEADY_CLOCK_NS_H_
#define KELVOR_APP_SHARED_STEADY_CLOCK_NS_H_

#include <chrono>
#include <cstdint>

// Nanoseconds of the steady clock since its epoch.
inline int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

#endif  // KELVOR_APP_SHARED_STEADY_CLOCK_NS_H_
