// What tapctl.exe and openvpn.log hold, any bytes. The adapter list names
// an adapter exactly when one of its lines, less one CR and the part up to
// the first tab, is the name; a longer name that begins with it is another
// adapter. The log, read in two pieces split anywhere, gives the same
// lines, markers and next offset as one read of the whole (so a marker
// written in two pieces is still seen); a read forwards the non-empty whole
// lines it consumed and consumes only whole lines unless the engine ended.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "openvpn_commands.h"

namespace {

void CheckAdapterList(const std::string& output, const std::string& name) {
  const bool has = TapctlListHasAdapter(output, name);
  if (has && !name.empty()) FUZZ_CHECK(output.find(name) != std::string::npos, "named, yet absent");
  if (name.find('\n') != std::string::npos) FUZZ_CHECK(!has, "a name with a line feed matched");

  // The name on a line of its own, in tapctl's form, is always found; a
  // longer name that begins or ends with it never is.
  if (name.find('\n') != std::string::npos) return;
  FUZZ_CHECK(TapctlListHasAdapter(output + "\n{6A1B-01}\t" + name + "\r\n", name),
             "a listed adapter was not found");
  FUZZ_CHECK(!TapctlListHasAdapter("{6A1B-01}\t" + name + "-old\r\n{6A1B-02}\tx" + name + "\n", name),
             "a longer adapter name matched");
}

// The lines a reader forwards from `consumed`: split at LF, one CR
// dropped, empty ones skipped.
std::vector<std::string> ForwardedLines(std::string_view consumed) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < consumed.size()) {
    size_t end = consumed.find('\n', begin);
    if (end == std::string_view::npos) end = consumed.size();
    std::string_view line = consumed.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    begin = end + 1;
  }
  return lines;
}

void CheckLogRead(std::string_view tail, uint64_t offset, bool to_end, size_t split) {
  const OvpnLogRead whole = ScanOvpnLog(tail, offset, to_end);
  const uint64_t consumed = whole.next_offset - offset;
  FUZZ_CHECK(consumed <= tail.size(), "consumed more than was read");
  if (to_end) {
    FUZZ_CHECK(consumed == tail.size(), "an ended engine's last line was left");
  } else {
    FUZZ_CHECK(consumed == 0 || tail[consumed - 1] == '\n', "a part of a line was consumed");
    FUZZ_CHECK(tail.substr(consumed).find('\n') == std::string_view::npos, "a whole line was left");
  }
  FUZZ_CHECK(whole.lines == ForwardedLines(tail.substr(0, consumed)), "forwarded lines");
  bool auth_failed = false;
  bool success = false;
  for (const std::string& line : whole.lines) {
    const bool failed = line.find("AUTH_FAILED") != std::string::npos;
    auth_failed = auth_failed || failed;
    success = success || (!failed && (line.find("Initialization Sequence Completed") != std::string::npos ||
                                      line.find("CONNECTED,SUCCESS") != std::string::npos));
  }
  FUZZ_CHECK(whole.auth_failed == auth_failed, "AUTH_FAILED");
  FUZZ_CHECK(whole.success == success, "success marker");

  // The same bytes in two reads: the first ends at `split` while the engine
  // still runs, the second starts where the first stopped.
  split = std::min(split, tail.size());
  const OvpnLogRead first = ScanOvpnLog(tail.substr(0, split), offset, false);
  FUZZ_CHECK(first.next_offset >= offset && first.next_offset - offset <= split, "first read's offset");
  const OvpnLogRead second = ScanOvpnLog(tail.substr(first.next_offset - offset), first.next_offset, to_end);
  std::vector<std::string> lines = first.lines;
  lines.insert(lines.end(), second.lines.begin(), second.lines.end());
  FUZZ_CHECK(lines == whole.lines, "two reads forward other lines than one");
  FUZZ_CHECK((first.success || second.success) == whole.success, "two reads see another success");
  FUZZ_CHECK((first.auth_failed || second.auth_failed) == whole.auth_failed, "two reads, AUTH_FAILED");
  FUZZ_CHECK(second.next_offset == whole.next_offset, "two reads end elsewhere");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // output, name
  const std::vector<std::string> f = fuzz::Fields(data, size, 2);
  CheckAdapterList(f[0], f[1]);
  CheckAdapterList(f[0], "KELVOR-OpenVPN");

  // The whole input as the log's new bytes; the split and the offset from
  // its first bytes, so they vary with it.
  const std::string tail = fuzz::Text(data, size);
  size_t split = 0;
  uint64_t offset = 0;
  if (size >= 2) split = (size_t(data[0]) << 8 | data[1]) % (size + 1);
  if (size >= 10) std::memcpy(&offset, data + 2, 8);
  offset &= 0xFFFFFFFFFFFFull;  // a log file's size, not near the wrap
  for (const bool to_end : {false, true}) CheckLogRead(tail, offset, to_end, split);
  return 0;
}
