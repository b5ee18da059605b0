// The payload every tunnel manager sends on its status channel: a list of
// six strings (elapsed time, upload and download speed, total uploaded and
// downloaded bytes, status word). No windows.h here.
#ifndef KELVOR_APP_SHARED_STATUS_EVENT_H_
#define KELVOR_APP_SHARED_STATUS_EVENT_H_

#include <chrono>
#include <cstdint>
#include <string>

#include <flutter/encodable_value.h>

inline constexpr char kStatusConnecting[] = "CONNECTING";
inline constexpr char kStatusConnected[] = "CONNECTED";
inline constexpr char kStatusDisconnected[] = "DISCONNECTED";

// The elapsed text of a manager that is not connected.
inline constexpr char kElapsedZero[] = "00:00:00";

// "HH:MM:SS" of whole seconds. Hours are not wrapped at 24 and grow a third
// digit past 99; a negative duration counts as zero.
std::string FormatElapsed(std::chrono::seconds elapsed);

// Elapsed text of a connection that started at `start` on the steady clock.
std::string FormatElapsedSince(std::chrono::steady_clock::time_point start,
                               std::chrono::steady_clock::time_point now =
                                   std::chrono::steady_clock::now());

// The six-string list, built from the arguments in the order the managers'
// SendStatus takes them (which differs from the order in the list).
flutter::EncodableValue StatusEvent(const std::string& status, const std::string& elapsed,
                                    int64_t total_uploaded, int64_t total_downloaded,
                                    int64_t upload_speed, int64_t download_speed);

#endif  // KELVOR_APP_SHARED_STATUS_EVENT_H_
