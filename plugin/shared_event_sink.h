// The one listener of "vpn_plugin_event_channel", shared by the plug-in, its
// stream handler and the manager, and the state most recently published.
#ifndef KELVOR_PLUGIN_SHARED_EVENT_SINK_H_
#define KELVOR_PLUGIN_SHARED_EVENT_SINK_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <flutter/encodable_value.h>
#include <flutter/event_sink.h>

namespace vpn_plugin {

class SharedEventSink {
 public:
  SharedEventSink() = default;
  SharedEventSink(const SharedEventSink&) = delete;
  SharedEventSink& operator=(const SharedEventSink&) = delete;

  // Records `state` and sends it, as a 64-bit integer, to the listener if
  // there is one. Any thread. The record and the send are one step under
  // the lock, so the last event a listener got is always the recorded
  // state.
  void PublishState(int32_t state);

  // A new listener replaces the old one and gets the recorded state at
  // once, in the same step.
  void Listen(std::unique_ptr<flutter::EventSink<flutter::EncodableValue>> new_sink);
  // The listener left.
  void Cancel();
  // The plug-in is going: the listener is dropped and nothing is sent from
  // here on, whoever publishes.
  void Close();

  int32_t LastState() const { return last_state.load(); }

 private:
  void SendLocked(int32_t state);

  std::mutex mutex;
  std::unique_ptr<flutter::EventSink<flutter::EncodableValue>> sink;
  std::atomic<int32_t> last_state{0};
  bool closed = false;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_SHARED_EVENT_SINK_H_
