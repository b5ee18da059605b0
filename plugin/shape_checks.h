// Checked access to decoded values. A value of the wrong shape throws
// ShapeError with a fixed text, so a caller that answers the text gets the
// same words on every standard library.
#ifndef KELVOR_PLUGIN_SHAPE_CHECKS_H_
#define KELVOR_PLUGIN_SHAPE_CHECKS_H_

#include <any>
#include <cstddef>
#include <stdexcept>
#include <variant>

#include <flutter/encodable_value.h>

namespace vpn_plugin {

inline constexpr char kBadVariantAccess[] = "bad variant access";
inline constexpr char kInvalidVectorSubscript[] = "invalid vector subscript";
inline constexpr char kBadAnyCast[] = "bad any cast";

class ShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value as a T, or ShapeError "bad variant access".
template <typename T>
const T& Expect(const flutter::EncodableValue& value) {
  if (const T* held = std::get_if<T>(&value)) return *held;
  throw ShapeError(kBadVariantAccess);
}

// Item `index`, or ShapeError "invalid vector subscript".
inline const flutter::EncodableValue& ItemAt(const flutter::EncodableList& list, size_t index) {
  if (index < list.size()) return list[index];
  throw ShapeError(kInvalidVectorSubscript);
}

// The custom value's content as a T: ShapeError "bad variant access" when
// the value is not custom, "bad any cast" when it holds another type.
template <typename T>
const T& ExpectCustom(const flutter::EncodableValue& value) {
  const std::any& content = Expect<flutter::CustomEncodableValue>(value);
  if (const T* held = std::any_cast<T>(&content)) return *held;
  throw ShapeError(kBadAnyCast);
}

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_SHAPE_CHECKS_H_
