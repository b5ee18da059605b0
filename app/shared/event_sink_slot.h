// The one listener of an event channel. Listening replaces it, cancelling
// drops it, and every event goes out under the same lock, so no event is sent
// through a sink that a cancel is deleting. Events may come from any thread.
#ifndef KELVOR_APP_SHARED_EVENT_SINK_SLOT_H_
#define KELVOR_APP_SHARED_EVENT_SINK_SLOT_H_

#include <functional>
#include <memory>
#include <mutex>

#include <flutter/encodable_value.h>
#include <flutter/event_sink.h>

class EventSinkSlot {
 public:
  using Sink = flutter::EventSink<flutter::EncodableValue>;

  // Takes the new listener and deletes the one before. `on_listen`, when
  // given, runs with the new sink before the lock is released (to publish a
  // first state or replay a backlog).
  void Listen(std::unique_ptr<Sink> sink, const std::function<void(Sink&)>& on_listen = {});

  // Deletes the listener; later events are dropped.
  void Cancel();

  // Sends one success event. False, and nothing sent, without a listener.
  bool Send(const flutter::EncodableValue& event);

  // Runs `fn` with the sink, or null without a listener, under the lock: for
  // senders that decide under that lock whether to send at all.
  template <typename Fn>
  decltype(auto) WithSink(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<Fn>(fn)(sink_.get());
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Sink> sink_;
};

#endif  // KELVOR_APP_SHARED_EVENT_SINK_SLOT_H_
