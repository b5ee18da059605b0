#include "status_clock.h"

#include <windows.h>

namespace kelvor::bench {

std::uint64_t UtcNowUs() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kEpochDifferenceUs = 11644473600ull * 1000000ull;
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

StatusClock::~StatusClock() { driver_.SetEventObserver(nullptr); }

void StatusClock::Observe(const std::string& channel, const driver::Event& event) {
  const Instant now = Instant::Now();
  if (event.kind != driver::Event::Kind::kSuccess) return;
  const auto* list = std::get_if<flutter::EncodableList>(&event.value);
  if (list == nullptr || list->size() != 6) return;
  const auto* duration = std::get_if<std::string>(&(*list)[0]);
  const auto* word = std::get_if<std::string>(&(*list)[5]);
  if (duration == nullptr || word == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (channel != channel_) return;
    events_.push_back(StampedStatus{*word, *duration, now});
  }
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
