// The daemon's HTTP/1.0 control protocol as text: the request bytes and the
// reading of an answer. No windows.h here.
#ifndef KELVOR_GATEWAY_CONTROL_PROTOCOL_H_
#define KELVOR_GATEWAY_CONTROL_PROTOCOL_H_

#include <cstddef>
#include <string>

// The most of an answer that is kept. The daemon's answers are small; one
// that goes on past this is cut, so a daemon gone wrong cannot fill memory.
inline constexpr std::size_t kMaxControlResponseBytes = 256 * 1024;

// Request line, Host, Content-Type and Content-Length only with a body,
// "Connection: close", the blank line and the body.
std::string ControlRequestText(const std::string& method, const std::string& path,
                               const std::string& body);

struct ControlResponse {
  // The number after the first blank (leading white space skipped); 0 when
  // there is no blank, no digit or more than nine digits.
  int status = 0;
  // Everything after the first CR LF CR LF; "" without one.
  std::string body;
  bool ok() const { return status >= 200 && status <= 299; }
};

ControlResponse ParseControlResponse(const std::string& raw);

#endif  // KELVOR_GATEWAY_CONTROL_PROTOCOL_H_
