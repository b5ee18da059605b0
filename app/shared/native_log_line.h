// The text of one native log line, apart from the clock that dates it.
#ifndef KELVOR_APP_SHARED_NATIVE_LOG_LINE_H_
#define KELVOR_APP_SHARED_NATIVE_LOG_LINE_H_

#include <ctime>
#include <string>
#include <string_view>

// "%H:%M:%S" of `local_time`, ".", `milliseconds` as three digits, " [",
// the tag, "] " and the message, their control characters escaped
// (EscapeLogText), so that one write is always one line.
std::string FormatNativeLogLine(const std::tm& local_time, int milliseconds,
                                std::string_view tag, std::string_view message);

#endif  // KELVOR_APP_SHARED_NATIVE_LOG_LINE_H_
