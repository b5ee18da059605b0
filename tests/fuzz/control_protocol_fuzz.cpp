// The daemon's answer, any bytes: the status is the decimal number after
// the first blank (white space skipped, no sign), 0 without one or when it
// has more than nine digits; the body is everything after the first
// CR LF CR LF. An answer built from a status, headers and a body reads back
// as them, and a request's body is what follows its head.
#include <string>
#include <vector>

#include "control_protocol.h"
#include "decimal_text.h"
#include "fuzz_support.h"

namespace {

void CheckResponse(const std::string& raw) {
  const ControlResponse response = ParseControlResponse(raw);
  FUZZ_CHECK(response.ok() == (response.status >= 200 && response.status <= 299), "ok()");

  const size_t end = raw.find("\r\n\r\n");
  FUZZ_CHECK(response.body == (end == std::string::npos ? std::string() : raw.substr(end + 4)), "body");

  const size_t blank = raw.find(' ');
  size_t at = blank == std::string::npos ? raw.size() : blank + 1;
  while (at < raw.size() && IsCSpace(raw[at])) ++at;
  size_t digits = 0;
  while (at + digits < raw.size() && raw[at + digits] >= '0' && raw[at + digits] <= '9') ++digits;
  if (digits == 0) {
    FUZZ_CHECK(response.status == 0, "a status without a digit");
  } else if (digits <= 9) {
    FUZZ_CHECK(response.status == std::stoi(raw.substr(at, digits)), "the status is another number");
  } else {
    FUZZ_CHECK(response.status == 0, "more than nine digits read as a status");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string raw = fuzz::Text(data, size);
  CheckResponse(raw);

  // status (its bytes as a number), headers, body
  const std::vector<std::string> f = fuzz::Fields(data, size, 3);
  unsigned status = 0;
  for (unsigned char c : f[0]) status = (status * 31 + c) % 1000;
  const std::string& headers = f[1];
  const std::string& body = f[2];
  const std::string built =
      "HTTP/1.0 " + std::to_string(status) + " Reason\r\n" + headers + "\r\n\r\n" + body;
  CheckResponse(built);
  const ControlResponse read = ParseControlResponse(built);
  FUZZ_CHECK(read.status == static_cast<int>(status), "a built answer's status");
  // Headers that hold a blank line, begin or end with a line end, end the
  // head before the blank line put after them.
  const bool head_ends_early = ("\r\n" + headers + "\r\n\r").find("\r\n\r\n") != std::string::npos;
  if (!head_ends_early) FUZZ_CHECK(read.body == body, "a built answer's body");

  // A request's head is ours; its body follows the first blank line.
  const std::string request = ControlRequestText("POST", "/peers", body);
  FUZZ_CHECK(ParseControlResponse(request).body == body, "a request's body");
  if (!body.empty()) {
    FUZZ_CHECK(request.find("Content-Length: " + std::to_string(body.size()) + "\r\n") != std::string::npos,
               "Content-Length");
  }
  return 0;
}
