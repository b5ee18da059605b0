// The native side of an event stream: told when the user interface starts
// and stops listening.
#ifndef KELVOR_FLUTTER_EVENT_STREAM_HANDLER_H_
#define KELVOR_FLUTTER_EVENT_STREAM_HANDLER_H_

#include <memory>
#include <string>
#include <utility>

#include "encodable_value.h"
#include "event_sink.h"

namespace flutter {

// Sent back to the listener as the error answer of "listen" or "cancel".
template <typename T = EncodableValue>
struct StreamHandlerError {
  const std::string error_code;
  const std::string error_message;
  const std::unique_ptr<T> error_details;

  StreamHandlerError(const std::string& error_code, const std::string& error_message,
                     std::unique_ptr<T>&& error_details)
      : error_code(error_code),
        error_message(error_message),
        error_details(std::move(error_details)) {}
};

template <typename T = EncodableValue>
class StreamHandler {
 public:
  StreamHandler() = default;
  virtual ~StreamHandler() = default;

  StreamHandler(StreamHandler const&) = delete;
  StreamHandler& operator=(StreamHandler const&) = delete;

  // A listener arrived; `events` is its sink. Null means success.
  std::unique_ptr<StreamHandlerError<T>> OnListen(const T* arguments,
                                                  std::unique_ptr<EventSink<T>>&& events) {
    return OnListenInternal(arguments, std::move(events));
  }

  // The listener left. Null means success.
  std::unique_ptr<StreamHandlerError<T>> OnCancel(const T* arguments) {
    return OnCancelInternal(arguments);
  }

 protected:
  virtual std::unique_ptr<StreamHandlerError<T>> OnListenInternal(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) = 0;
  virtual std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(const T* arguments) = 0;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_EVENT_STREAM_HANDLER_H_
