// The arrival time of every status event of one channel, taken on the
// driver's reader thread as the event comes in, so that a waiter's own
// latency does not enter the figures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvor/driver.h"

namespace kelvor::bench {

// Microseconds since 1970 (UTC), the clock the fakes stamp records with.
std::uint64_t UtcNowUs();

struct Instant {
  std::chrono::steady_clock::time_point steady;
  std::uint64_t utc_us = 0;
  static Instant Now() { return Instant{std::chrono::steady_clock::now(), UtcNowUs()}; }
};

double MillisecondsBetween(const Instant& from, const Instant& to);

struct StampedStatus {
  std::string word;      // the sixth string ("CONNECTED", ...), the gateway's "state" or the plug-in's number
  std::string duration;  // the first string, "00:00:00" outside ticks
  Instant arrived;
};

class StatusClock {
 public:
  // Observes `channel` from now on; call before listening to it.
  StatusClock(driver::Driver& driver, std::string channel);
  // Stops observing before the clock goes; the driver may outlive it.
  ~StatusClock();
  StatusClock(const StatusClock&) = delete;
  StatusClock& operator=(const StatusClock&) = delete;

  // Observes `channel` instead from now on; the events so far stay.
  void Follow(std::string channel);
  // Index of the next event to arrive.
  size_t Count() const;
  // The first event at `from` or later with status `word`.
  std::optional<StampedStatus> WaitFor(const std::string& word, size_t from,
                                       std::chrono::milliseconds timeout);
  std::vector<StampedStatus> Since(size_t from) const;

 private:
  void Observe(const std::string& channel, const driver::Event& event);

  driver::Driver& driver_;
  std::string channel_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<StampedStatus> events_;
};

}  // namespace kelvor::bench
