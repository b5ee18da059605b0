/*
 * Holds at most one event-channel sink behind one mutex, which every method takes, so listening,
 * cancelling and sending never overlap.
 */
#include "event_sink_slot.h"

void EventSinkSlot::Listen(std::unique_ptr<Sink> sink,
                           const std::function<void(Sink&)>& on_listen) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
  // A null sink still deletes the previous one, but `on_listen` then does not run.
  if (sink_ && on_listen) on_listen(*sink_);
}

void EventSinkSlot::Cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_.reset();
}

bool EventSinkSlot::Send(const flutter::EncodableValue& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!sink_) return false;
  sink_->Success(event);
  return true;
}
