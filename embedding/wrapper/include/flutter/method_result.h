// The answer to one method call: success, error or not-implemented, given
// once from any thread. Later answers are ignored.
#ifndef KELVOR_FLUTTER_METHOD_RESULT_H_
#define KELVOR_FLUTTER_METHOD_RESULT_H_

#include <atomic>
#include <string>

#include "encodable_value.h"

namespace flutter {

template <typename T = EncodableValue>
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;

  MethodResult(MethodResult const&) = delete;
  MethodResult& operator=(MethodResult const&) = delete;

  void Success(const T& result) {
    if (Claim()) SuccessInternal(&result);
  }

  void Success() {
    if (Claim()) SuccessInternal(nullptr);
  }

  void Error(const std::string& error_code, const std::string& error_message,
             const T& error_details) {
    if (Claim()) ErrorInternal(error_code, error_message, &error_details);
  }

  void Error(const std::string& error_code, const std::string& error_message = "") {
    if (Claim()) ErrorInternal(error_code, error_message, nullptr);
  }

  void NotImplemented() {
    if (Claim()) NotImplementedInternal();
  }

 protected:
  // True once an answer has been given.
  bool answered() const { return answered_.load(); }

  virtual void SuccessInternal(const T* result) = 0;
  virtual void ErrorInternal(const std::string& error_code, const std::string& error_message,
                             const T* error_details) = 0;
  virtual void NotImplementedInternal() = 0;

 private:
  bool Claim() { return !answered_.exchange(true); }

  std::atomic<bool> answered_{false};
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_METHOD_RESULT_H_
