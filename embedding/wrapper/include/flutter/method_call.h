// A method invocation: the method name and its arguments.
#ifndef KELVOR_FLUTTER_METHOD_CALL_H_
#define KELVOR_FLUTTER_METHOD_CALL_H_

#include <memory>
#include <string>
#include <utility>

namespace flutter {

template <typename T>
class MethodCall {
 public:
  MethodCall(const std::string& method_name, std::unique_ptr<T> arguments)
      : method_name_(method_name), arguments_(std::move(arguments)) {}

  virtual ~MethodCall() = default;

  MethodCall(MethodCall<T> const&) = delete;
  MethodCall& operator=(MethodCall<T> const&) = delete;

  const std::string& method_name() const { return method_name_; }

  // Null only when the call was built without arguments; a decoded call
  // always has them (a null value when none were sent).
  const T* arguments() const { return arguments_.get(); }

 private:
  std::string method_name_;
  std::unique_ptr<T> arguments_;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_METHOD_CALL_H_
