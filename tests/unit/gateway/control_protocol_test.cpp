// The control requests as bytes and the reading of the daemon's answers.
#include <gtest/gtest.h>

#include <string>

#include "control_protocol.h"

namespace {

// Without a body the head has only Host and Connection, uses HTTP/1.0, and ends with the blank
// line.
TEST(ControlProtocol, RequestWithoutBodyHasNoContentHeaders) {
  EXPECT_EQ(ControlRequestText("GET", "/status", ""),
            "GET /status HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST(ControlProtocol, RequestWithBodyCountsItsBytes) {
  const std::string body = "{\"socks5\":\"127.0.0.1:10808\"}";
  EXPECT_EQ(ControlRequestText("POST", "/socks", body),
            "POST /socks HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
            "Content-Length: 28\r\nConnection: close\r\n\r\n" + body);
  // Bytes, not characters.
  EXPECT_NE(ControlRequestText("POST", "/peers", "\xc3\xa9").find("Content-Length: 2\r\n"),
            std::string::npos);
}

// The status is the digits after the first run of blanks, and it is read even when the head never
// ends. The body is everything after the first blank line, and it is empty when there is none.
// Letters, or more than nine digits, give status 0. ok() holds exactly for 200 to 299, so 300 is
// not a success.
TEST(ControlProtocol, ResponseStatusAndBody) {
  const struct {
    const char* name;
    std::string raw;
    int status;
    std::string body;
  } cases[] = {
      {"200", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}", 200, "{}"},
      {"204 empty", "HTTP/1.0 204 No Content\r\n\r\n", 204, ""},
      {"503 keeps body", "HTTP/1.0 503 Busy\r\n\r\nlater", 503, "later"},
      {"no blank", "XYZ", 0, ""},
      {"no header end", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n", 200, ""},
      {"blanks before", "HTTP/1.0    299 x\r\n\r\n", 299, ""},
      {"letters", "HTTP/1.0 abc\r\n\r\nz", 0, "z"},
      {"300", "HTTP/1.0 300 x\r\n\r\n", 300, ""},
      {"first end only", "HTTP/1.0 200 OK\r\n\r\na\r\n\r\nb", 200, "a\r\n\r\nb"},
      {"any protocol", "FOO 201\r\n\r\n", 201, ""},
      {"empty", "", 0, ""},
      {"nine digits", "HTTP/1.0 000000200 x\r\n\r\n", 200, ""},
      // Cut after nine digits these would read as 200.
      {"ten digits with leading zeros", "HTTP/1.0 0000002005 x\r\n\r\n", 0, ""},
      {"leading zeros past nine digits", "HTTP/1.0 0000000200\r\n\r\nz", 0, "z"},
  };
  for (const auto& c : cases) {
    const ControlResponse response = ParseControlResponse(c.raw);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(response.body, c.body) << c.name;
    EXPECT_EQ(response.ok(), c.status >= 200 && c.status <= 299) << c.name;
  }
}

// 4294967496 is 2^32 + 200, so a 32-bit wrap would turn it into 200.
TEST(ControlProtocol, AHugeNumberIsNoSuccess) {
  // Reading on past int range must not wrap into 2xx.
  EXPECT_FALSE(ParseControlResponse("HTTP/1.0 4294967496 x\r\n\r\n").ok());
}

}  // namespace
