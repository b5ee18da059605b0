/*
 * Builds the HTTP/1.0 request bytes and reads the status and body of an answer. Only the status
 * line and the header end are looked at; no header, Content-Length included, is parsed.
 */
#include "control_protocol.h"

#include "decimal_text.h"

std::string ControlRequestText(const std::string& method, const std::string& path,
                               const std::string& body) {
  // The version and Host are fixed; `method` and `path` are copied in as given.
  std::string text = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  // A request without a body, such as GET "/status", carries no content headers.
  if (!body.empty()) {
    // Content-Length is the body's size in bytes.
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
  }
  // Asks the daemon to close after answering, which is how the client's read loop ends.
  text += "Connection: close\r\n\r\n";
  text += body;
  return text;
}

ControlResponse ParseControlResponse(const std::string& raw) {
  ControlResponse response;
  // For "HTTP/1.0 404 Not Found" the first blank is at index 8, and the digits after it give 404.
  const std::size_t blank = raw.find(' ');
  if (blank != std::string::npos) {
    std::size_t at = blank + 1;
    while (at < raw.size() && IsCSpace(raw[at])) ++at;
    // Digits only, no sign; a run of more than nine digits is no status at
    // all.
    int status = 0;
    int digits = 0;
    // Nine digits at most keep the value below 1,000,000,000, within an int.
    while (at < raw.size() && raw[at] >= '0' && raw[at] <= '9' && digits < 9) {
      status = status * 10 + (raw[at] - '0');
      ++at;
      ++digits;
    }
    // Cut after nine digits, "0000002005" would read as 200.
    const bool too_long = at < raw.size() && raw[at] >= '0' && raw[at] <= '9';
    response.status = too_long ? 0 : status;
  }
  const std::size_t end = raw.find("\r\n\r\n");
  // A partial answer that never reached a blank line leaves the body empty.
  if (end != std::string::npos) response.body = raw.substr(end + 4);
  return response;
}
