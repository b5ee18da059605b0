/*
 * Holds the single event-channel listener and the last published state behind one mutex, so
 * publishing, listening, cancelling and closing never interleave.
 */
#include "shared_event_sink.h"

#include <utility>

namespace vpn_plugin {

void SharedEventSink::PublishState(int32_t state) {
  std::lock_guard<std::mutex> lock(mutex);
  last_state.store(state);
  SendLocked(state);
}

void SharedEventSink::Listen(std::unique_ptr<flutter::EventSink<flutter::EncodableValue>> new_sink) {
  std::lock_guard<std::mutex> lock(mutex);
  // After Close, a new listener is refused, and the sink passed in is destroyed when this function
  // returns.
  if (closed) return;
  sink = std::move(new_sink);
  SendLocked(last_state.load());
}

void SharedEventSink::Cancel() {
  std::lock_guard<std::mutex> lock(mutex);
  // Unlike Close, Cancel still lets a later Listen attach a new listener.
  sink.reset();
}

void SharedEventSink::Close() {
  std::lock_guard<std::mutex> lock(mutex);
  closed = true;
  sink.reset();
}

void SharedEventSink::SendLocked(int32_t state) {
  // With no listener, the state is only recorded, and a later Listen delivers it.
  if (sink) sink->Success(flutter::EncodableValue(static_cast<int64_t>(state)));
}

}  // namespace vpn_plugin
