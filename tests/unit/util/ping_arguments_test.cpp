/*
 * Runs ReadPingArguments over a table of argument values, each expecting either a PingRequest
 * (host, port, time-out) or an error message. The cases pin down these rules. The arguments must
 * be a map with a non-empty string host, and the port defaults to 443 and the time-out to the
 * given default. int32 and int64 values are read, with int64 ones cut to their low 32 bits, while
 * values of other types fall back to the defaults. A time-out above 60000 ms is cut to 60000.
 */
#include "ping_arguments.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// One table row: the arguments to read and what reading them must give.
struct ArgumentsCase {
  const char* name;
  std::optional<EncodableValue> arguments;  // nullopt: the call had none
  // The time-out used when the map gives none, or gives one of another type.
  int32_t default_timeout_ms;
  // Either the request read...
  std::string host;
  // The expected request fields are left at zero or empty in error cases and are not checked
  // there.
  int32_t port;
  int32_t timeout_ms;
  // ...or the "INVALID_ARGS" message.
  std::string error;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.name; }

// Build the map and std::string values for the table.
EncodableValue Map(EncodableMap map) { return EncodableValue(std::move(map)); }
EncodableValue Text(const char* text) { return EncodableValue(std::string(text)); }

class PingArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(PingArgumentsTest, ReadsTheRequestOrNamesTheError) {
  const ArgumentsCase& c = GetParam();
  // A case with no arguments passes a null pointer, as for a call that carried none.
  const auto read =
      ReadPingArguments(c.arguments ? &*c.arguments : nullptr, c.default_timeout_ms);
  // A non-empty error marks a case that must fail with exactly that message.
  if (!c.error.empty()) {
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), c.error);
    return;
  }
  // On failure the message shows the error text that came back instead.
  ASSERT_TRUE(std::holds_alternative<PingRequest>(read)) << std::get<std::string>(read);
  const PingRequest& request = std::get<PingRequest>(read);
  EXPECT_EQ(request.host, c.host);
  EXPECT_EQ(request.port, c.port);
  EXPECT_EQ(request.timeout_ms, c.timeout_ms);
}

// Worked cuts: 0x100000050 keeps its low half 0x50, port 80; 0x7fffffff00000064 keeps 0x64, 100
// ms; 0xffffffff read as a signed 32-bit value is -1, which the 60000 bound leaves alone;
// 0x7fffffff and 60001 both come down to 60000.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PingArgumentsTest,
    testing::Values(
        ArgumentsCase{"HostOnlyTakesTheDefaults", Map({{Text("host"), Text("example.com")}}),
                      5000, "example.com", 443, 5000, ""},
        ArgumentsCase{"IcmpDefaultTimeout", Map({{Text("host"), Text("10.0.0.1")}}), 3000,
                      "10.0.0.1", 443, 3000, ""},
        ArgumentsCase{"Int32Values",
                      Map({{Text("host"), Text("h")},
                           {Text("port"), EncodableValue(int32_t{8443})},
                           {Text("timeout"), EncodableValue(int32_t{250})}}),
                      5000, "h", 8443, 250, ""},
        ArgumentsCase{"Int64Values",
                      Map({{Text("host"), Text("h")},
                           {Text("port"), EncodableValue(int64_t{80})},
                           {Text("timeout"), EncodableValue(int64_t{1500})}}),
                      5000, "h", 80, 1500, ""},
        ArgumentsCase{"Int64CutToLow32Bits",
                      Map({{Text("host"), Text("h")},
                           {Text("port"), EncodableValue(int64_t{0x100000050})},
                           {Text("timeout"), EncodableValue(int64_t{0x7fffffff00000064})}}),
                      5000, "h", 80, 100, ""},
        ArgumentsCase{"Int64WithTheTopBitOfTheLowHalf",
                      Map({{Text("host"), Text("h")},
                           {Text("timeout"), EncodableValue(int64_t{0xffffffff})}}),
                      5000, "h", 443, -1, ""},
        ArgumentsCase{"LargestTimeoutIsCutToOneMinute",
                      Map({{Text("host"), Text("h")},
                           {Text("timeout"), EncodableValue(int32_t{0x7fffffff})}}),
                      5000, "h", 443, 60000, ""},
        ArgumentsCase{"Int64TimeoutPastTheBoundIsCut",
                      Map({{Text("host"), Text("h")},
                           {Text("timeout"), EncodableValue(int64_t{60001})}}),
                      3000, "h", 443, 60000, ""},
        ArgumentsCase{"TimeoutAtTheBoundStays",
                      Map({{Text("host"), Text("h")},
                           {Text("timeout"), EncodableValue(int32_t{60000})}}),
                      5000, "h", 443, 60000, ""},
        ArgumentsCase{"PortAsStringTakesTheDefault",
                      Map({{Text("host"), Text("h")}, {Text("port"), Text("80")}}), 5000, "h",
                      443, 5000, ""},
        ArgumentsCase{"DoubleAndNullTakeTheDefaults",
                      Map({{Text("host"), Text("h")},
                           {Text("port"), EncodableValue(80.0)},
                           {Text("timeout"), EncodableValue()}}),
                      3000, "h", 443, 3000, ""},
        ArgumentsCase{"MissingHost", Map({{Text("port"), EncodableValue(int32_t{80})}}), 5000,
                      "", 0, 0, "host is required"},
        ArgumentsCase{"EmptyHost", Map({{Text("host"), Text("")}}), 5000, "", 0, 0,
                      "host is required"},
        ArgumentsCase{"HostNotAString", Map({{Text("host"), EncodableValue(int32_t{1})}}), 5000,
                      "", 0, 0, "host is required"},
        ArgumentsCase{"List", EncodableValue(EncodableList{Text("example.com")}), 5000, "", 0, 0,
                      "Expected map"},
        ArgumentsCase{"String", Text("example.com"), 5000, "", 0, 0, "Expected map"},
        ArgumentsCase{"Null", EncodableValue(), 5000, "", 0, 0, "Expected map"},
        ArgumentsCase{"NoArgumentsAtAll", std::nullopt, 5000, "", 0, 0, "Expected map"}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.name; });

}  // namespace
