/*
 * Builds the text of the status events sent to the interface. FormatElapsedSince turns two
 * steady-clock points into whole seconds for FormatElapsed, and StatusEvent packs the numbers as
 * decimal strings into the six-item list.
 */
#include "status_event.h"

#include <cstdio>

std::string FormatElapsed(std::chrono::seconds elapsed) {
  long long total = elapsed.count();
  // A clock read before the start would give a negative count; it shows as "00:00:00".
  if (total < 0) total = 0;
  // 3725 seconds gives 1 hour, 2 minutes and 5 seconds, so the text is "01:02:05".
  const long long hours = total / 3600;
  const long long minutes = (total / 60) % 60;
  const long long seconds = total % 60;
  char text[32];
  std::snprintf(text, sizeof(text), "%02lld:%02lld:%02lld", hours, minutes, seconds);
  return text;
}

std::string FormatElapsedSince(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point now) {
  // duration_cast drops the partial second, so 1.9 seconds shows as "00:00:01".
  return FormatElapsed(std::chrono::duration_cast<std::chrono::seconds>(now - start));
}

flutter::EncodableValue StatusEvent(const std::string& status, const std::string& elapsed,
                                    int64_t total_uploaded, int64_t total_downloaded,
                                    int64_t upload_speed, int64_t download_speed) {
  // The list order is elapsed, upload speed, download speed, total uploaded, total downloaded,
  // status.
  return flutter::EncodableValue(flutter::EncodableList{
      flutter::EncodableValue(elapsed),
      flutter::EncodableValue(std::to_string(upload_speed)),
      flutter::EncodableValue(std::to_string(download_speed)),
      flutter::EncodableValue(std::to_string(total_uploaded)),
      flutter::EncodableValue(std::to_string(total_downloaded)),
      flutter::EncodableValue(status),
  });
}
