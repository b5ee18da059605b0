// The JSON scanners: never fail, and a number or a string list written into
// any surrounding text after its key is read back as written.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "hysteria2_config.h"
#include "json_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // text, key
  const std::vector<std::string> f = fuzz::Fields(data, size, 2);
  (void)JsonGetStringArray(f[0], f[1]);
  (void)JsonGetInt(f[0], f[1]);
  (void)BuildAclRules(f[0]);

  // A number after a key the text cannot hold reads back exactly.
  if (size >= 8) {
    int64_t number = 0;
    std::memcpy(&number, data, sizeof number);
    const std::string json = "{\"kelvor_probe_key\": " + std::to_string(number) + ", " + f[0] + "}";
    if (f[0].find("\"kelvor_probe_key\"") == std::string::npos) {
      FUZZ_CHECK(JsonGetInt(json, "kelvor_probe_key") == number, "number read back differs");
    }
  }

  // Items without quotes or backslashes read back one by one.
  std::vector<std::string> items;
  std::string item;
  for (char c : f[0]) {
    if (c == ',') {
      items.push_back(item);
      item.clear();
    } else if (c != '"' && c != '\\' && c != ']' && c != '[') {
      item += c;
    }
  }
  items.push_back(item);
  std::string list = "{\"rules\": [";
  for (size_t i = 0; i < items.size(); ++i) list += (i ? ", \"" : "\"") + items[i] + "\"";
  list += "]}";
  FUZZ_CHECK(JsonGetStringArray(list, "rules") == items, "string list read back differs");
  return 0;
}
