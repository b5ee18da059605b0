// Scanners that pick single values out of a JSON text: the ACL rule lists
// handed to a start and the engines' traffic-statistics answers. Not a JSON
// parser: they never fail, whatever the text holds. No windows.h here.
#ifndef KELVOR_APP_SHARED_JSON_SCAN_H_
#define KELVOR_APP_SHARED_JSON_SCAN_H_

#include <cstdint>
#include <string>
#include <vector>

// The strings between the first "[" and "]" after the first "\"key\"",
// taken pair of quotes by pair of quotes, without unescaping. Empty when
// the key, the "[" or the "]" is missing.
std::vector<std::string> JsonGetStringArray(const std::string& json, const std::string& key);

// The number after the ":" that follows the first "\"key\"" (blanks and tabs
// skipped). Reading stops where the number ends ("12-3" gives 12); 0 when
// the key or ":" is missing, no number follows or it exceeds 64 bits.
int64_t JsonGetInt(const std::string& json, const std::string& key);

#endif  // KELVOR_APP_SHARED_JSON_SCAN_H_
