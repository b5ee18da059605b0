/*
 * Timestamps the status events that the driver reports on one followed channel. The constructor
 * installs Observe as the driver's observer and the destructor removes it. Observe stamps each
 * event, appends the ones it recognises under the mutex and wakes waiters. Callers take Count
 * before an action and pass it to WaitFor or Since, so only later events are searched.
 */
#include "status_clock.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kelvor::bench {

std::uint64_t UtcNowUs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kEpochDifferenceUs = 11644473600ull * 1000000ull;
  // FILETIME counts 100 ns ticks, so dividing by 10 gives microseconds, and subtracting the epoch
  // difference moves the origin to the Unix epoch.
  return ticks / 10 - kEpochDifferenceUs;
}

double MillisecondsBetween(const Instant& from, const Instant& to) {
  return std::chrono::duration<double, std::milli>(to.steady - from.steady).count();
}

StatusClock::StatusClock(driver::Driver& driver, std::string channel)
    : driver_(driver), channel_(std::move(channel)) {
  driver_.SetEventObserver(
      [this](const std::string& channel, const driver::Event& event) { Observe(channel, event); });
}

// Clearing the observer keeps the driver from calling Observe on a destroyed clock.
StatusClock::~StatusClock() { driver_.SetEventObserver(nullptr); }

namespace {

// A tunnel's six-string status list ("CONNECTED" and its word), the
// gateway's map with its "state" ("ONLINE"), or the plug-in's state number
// ("2").
std::optional<std::pair<std::string, std::string>> StatusWord(const flutter::EncodableValue& value) {
  // A state number becomes its decimal text with an empty duration, e.g. 2 gives "2".
  if (const auto* number = std::get_if<int32_t>(&value)) return std::make_pair(std::to_string(*number), std::string());
  if (const auto* number = std::get_if<int64_t>(&value)) return std::make_pair(std::to_string(*number), std::string());
  if (const auto* list = std::get_if<flutter::EncodableList>(&value)) {
    if (list->size() != 6) return std::nullopt;
    const auto* duration = std::get_if<std::string>(&(*list)[0]);
    const auto* word = std::get_if<std::string>(&(*list)[5]);
    if (duration == nullptr || word == nullptr) return std::nullopt;
    // Element 0 holds the duration and element 5 the word; the word comes first in the pair.
    return std::make_pair(*word, *duration);
  }
  if (const auto* map = std::get_if<flutter::EncodableMap>(&value)) {
    const auto it = map->find(flutter::EncodableValue(std::string("state")));
    if (it == map->end()) return std::nullopt;
    if (const auto* state = std::get_if<std::string>(&it->second)) return std::make_pair(*state, std::string());
  }
  return std::nullopt;
}

}  // namespace

void StatusClock::Observe(const std::string& channel, const driver::Event& event) {
  const Instant now = Instant::Now();
  if (event.kind != driver::Event::Kind::kSuccess) return;
  const std::optional<std::pair<std::string, std::string>> status = StatusWord(event.value);
  if (!status) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The channel is compared under the lock because Follow may change it from another thread.
    if (channel != channel_) return;
    events_.push_back(StampedStatus{status->first, status->second, now});
  }
  // Notified after the lock is released, so a woken waiter need not block on it.
  arrived_.notify_all();
}

void StatusClock::Follow(std::string channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  channel_ = std::move(channel);
}

size_t StatusClock::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

std::optional<StampedStatus> StatusClock::WaitFor(const std::string& word, size_t from,
                                                  std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<StampedStatus> found;
  // The predicate rescans from `from` on every wake, so a match that arrived before the call
  // returns at once; a timeout leaves `found` empty.
  arrived_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < events_.size(); ++i) {
      if (events_[i].word == word) {
        found = events_[i];
        return true;
      }
    }
    return false;
  });
  return found;
}

std::vector<StampedStatus> StatusClock::Since(size_t from) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (from >= events_.size()) return {};
  return std::vector<StampedStatus>(events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end());
}

}  // namespace kelvor::bench
