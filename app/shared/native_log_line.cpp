#include "native_log_line.h"

#include <cstdio>

#include "log_escape.h"

// Builds one log line from a broken-down local time. For example, 9:05:03 with 42 ms, tag "vpn"
// and message "up" give "09:05:03.042 [vpn] up".
std::string FormatNativeLogLine(const std::tm& local_time, int milliseconds,
                                std::string_view tag, std::string_view message) {
  char stamp[48];
  std::snprintf(stamp, sizeof(stamp), "%02d:%02d:%02d.%03d", local_time.tm_hour,
                local_time.tm_min, local_time.tm_sec, milliseconds);
  std::string line;
  // 16 covers the 12-character stamp plus " [" and "] "; escaping may still make the string grow.
  line.reserve(16 + tag.size() + message.size());
  line += stamp;
  line += " [";
  line += EscapeLogText(tag);
  line += "] ";
  line += EscapeLogText(message);
  return line;
}
