// A StreamHandler made of two functions; a missing function answers an
// error to the listener.
#ifndef KELVOR_FLUTTER_EVENT_STREAM_HANDLER_FUNCTIONS_H_
#define KELVOR_FLUTTER_EVENT_STREAM_HANDLER_FUNCTIONS_H_

#include <functional>
#include <memory>
#include <utility>

#include "event_sink.h"
#include "event_stream_handler.h"

namespace flutter {

// The sink is passed as an rvalue unique_ptr, so the listen function decides whether to keep it
// and send events after it returns.
template <typename T = EncodableValue>
using StreamHandlerListen = std::function<std::unique_ptr<StreamHandlerError<T>>(
    const T* arguments, std::unique_ptr<EventSink<T>>&& events)>;

template <typename T = EncodableValue>
using StreamHandlerCancel =
    std::function<std::unique_ptr<StreamHandlerError<T>>(const T* arguments)>;

template <typename T = EncodableValue>
class StreamHandlerFunctions : public StreamHandler<T> {
 public:
  // Either function may be empty; the check happens only when the engine listens or cancels, not
  // here.
  StreamHandlerFunctions(StreamHandlerListen<T> on_listen, StreamHandlerCancel<T> on_cancel)
      : on_listen_(std::move(on_listen)), on_cancel_(std::move(on_cancel)) {}

 protected:
  std::unique_ptr<StreamHandlerError<T>> OnListenInternal(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) override {
    // The sink moves on to the function, so this object never holds it.
    if (on_listen_) return on_listen_(arguments, std::move(events));
    return std::make_unique<StreamHandlerError<T>>("error", "No OnListen handler set", nullptr);
  }

  std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(const T* arguments) override {
    // Cancel gets only the arguments; the sink went to the listen function.
    if (on_cancel_) return on_cancel_(arguments);
    return std::make_unique<StreamHandlerError<T>>("error", "No OnCancel handler set", nullptr);
  }

 private:
  StreamHandlerListen<T> on_listen_;
  StreamHandlerCancel<T> on_cancel_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_EVENT_STREAM_HANDLER_FUNCTIONS_H_
