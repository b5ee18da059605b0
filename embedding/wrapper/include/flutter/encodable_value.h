// The value type carried by the standard codecs: every type the user
// interface can send, plus a type-erased slot for codec extensions.
#ifndef KELVOR_FLUTTER_ENCODABLE_VALUE_H_
#define KELVOR_FLUTTER_ENCODABLE_VALUE_H_

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

namespace flutter {
class EncodableValue;
}  // namespace flutter

// Orders EncodableValue keys: by type (alternative index) first, then by
// value. Write std::less<EncodableValue>()(a, b) rather than a < b: under
// C++20 the operator also weighs std::variant's <=>, whose constraints
// recurse through the list and map alternatives and do not compile. Declared
// before EncodableMap is first named so the map uses it.
template <>
struct std::less<flutter::EncodableValue> {
  bool operator()(const flutter::EncodableValue& lhs, const flutter::EncodableValue& rhs) const;
};

namespace flutter {

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// A value of a type that only an extended serializer knows how to write.
// Two custom values are equal only when they are the same object: std::any
// offers no comparison of its contents.
class CustomEncodableValue {
 public:
  explicit CustomEncodableValue(const std::any& value) : value_(value) {}
  explicit CustomEncodableValue(std::any&& value) : value_(std::move(value)) {}

  operator std::any&() { return value_; }
  operator const std::any&() const { return value_; }

  const std::type_info& type() const noexcept { return value_.type(); }

  bool operator<(const CustomEncodableValue& other) const { return this < &other; }
  bool operator==(const CustomEncodableValue& other) const { return this == &other; }

 private:
  std::any value_;
};

namespace internal {
using EncodableValueVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                 std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                 std::vector<double>, EncodableList, EncodableMap, CustomEncodableValue,
                 std::vector<float>>;
}  // namespace internal

class EncodableValue : public internal::EncodableValueVariant {
 public:
  using super = internal::EncodableValueVariant;
  using super::super;
  using super::operator=;

  EncodableValue() = default;

  // Without this a string literal would silently become a bool.
  explicit EncodableValue(const char* string) : super(std::string(string)) {}
  EncodableValue& operator=(const char* other) {
    *this = std::string(other);
    return *this;
  }

  // A custom value exists only to be put into an EncodableValue.
  EncodableValue(const CustomEncodableValue& value) : super(value) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // Either integer width as a 64-bit number: the codec picks the smallest
  // width that holds a number, so readers must accept both. Throws
  // std::bad_variant_access for any other type.
  int64_t LongValue() const {
    if (std::holds_alternative<int32_t>(*this)) return std::get<int32_t>(*this);
    return std::get<int64_t>(*this);
  }
};

}  // namespace flutter

inline bool std::less<flutter::EncodableValue>::operator()(const flutter::EncodableValue& lhs,
                                                          const flutter::EncodableValue& rhs) const {
  if (lhs.index() != rhs.index()) return lhs.index() < rhs.index();
  return std::visit(
      [&rhs](const auto& l) -> bool {
        using T = std::decay_t<decltype(l)>;
        const T& r = std::get<T>(rhs);
        const std::less<flutter::EncodableValue> less;
        if constexpr (std::is_same_v<T, flutter::EncodableList>) {
          return std::lexicographical_compare(l.begin(), l.end(), r.begin(), r.end(), less);
        } else if constexpr (std::is_same_v<T, flutter::EncodableMap>) {
          return std::lexicographical_compare(
              l.begin(), l.end(), r.begin(), r.end(), [&less](const auto& a, const auto& b) {
                if (less(a.first, b.first)) return true;
                if (less(b.first, a.first)) return false;
                return less(a.second, b.second);
              });
        } else {
          return l < r;
        }
      },
      static_cast<const flutter::EncodableValue::super&>(lhs));
}

#endif  // KELVOR_FLUTTER_ENCODABLE_VALUE_H_
