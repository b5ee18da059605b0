// Percent decoding of share-link parts (Hysteria2 and NaiveProxy links).
// No windows.h here.
#ifndef KELVOR_APP_SHARED_URL_DECODE_H_
#define KELVOR_APP_SHARED_URL_DECODE_H_

#include <string>

// "%" and the next two characters become one byte, read as hexadecimal the
// way a stream reads it: "%41" is "A", "%4z" the byte 4, "%zz" the byte 0.
// A "%" with fewer than two characters after it stays; "+" becomes a blank.
std::string UrlDecode(const std::string& text);

#endif  // KELVOR_APP_SHARED_URL_DECODE_H_
