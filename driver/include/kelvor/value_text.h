// Channel values written as text, for the console UI and for test output.
// Pure: no Win32 here.
//
//   null  true  false
//   7  -3          int32 when it fits, int64 otherwise
//   7L             int64 always
//   1.5  2e3  -0.25   float64
//   "text"         string; escapes \" \\ \/ \n \r \t \b \f \uXXXX
//   [1, "a"]       list
//   {"k": 1, 2: [true]}   map; keys are any value
//   u8[1, 2]  i32[...]  i64[...]  f32[...]  f64[...]   typed lists
#ifndef KELVOR_DRIVER_VALUE_TEXT_H_
#define KELVOR_DRIVER_VALUE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

#include "flutter/encodable_value.h"

namespace kelvor::driver {

// Parses one value; the whole text must be used up (blanks around it are
// fine; an empty text is null). Null result with *error set on failure.
std::optional<flutter::EncodableValue> ParseValueText(std::string_view text,
                                                      std::string* error = nullptr);

// The text that ParseValueText reads back as the same value. Strings keep
// their UTF-8 bytes; custom values print as <custom>.
std::string FormatValueText(const flutter::EncodableValue& value);

}  // namespace kelvor::driver

#endif  // KELVOR_DRIVER_VALUE_TEXT_H_
