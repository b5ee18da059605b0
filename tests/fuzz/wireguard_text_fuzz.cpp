// What awg.exe prints, any bytes. The transfer totals are the sums of what
// each line alone reads (a line gives its received count, then its sent
// count, and stops at the first it cannot read or add), and a line built
// from two counts reads them back. The interface list holds a name exactly
// when the name is one of its white-space separated words.
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "wireguard_text.h"

namespace {

bool Fits(__int128 value) {
  return value >= std::numeric_limits<int64_t>::min() && value <= std::numeric_limits<int64_t>::max();
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('\n', begin);
    lines.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
    if (end == std::string_view::npos) return lines;
    begin = end + 1;
  }
}

void CheckTransfer(std::string_view output) {
  const TransferTotals totals = ParseTransfer(output);
  __int128 received = 0;
  __int128 sent = 0;
  bool ok = false;
  for (std::string_view line : SplitLines(output)) {
    const TransferTotals one = ParseTransfer(line);
    FUZZ_CHECK(one.ok || one.sent == 0, "a line that is not read gave a sent count");
    // Added the way the whole output is: received first, then sent; an
    // addition that would leave 64 bits ends the line.
    if (!Fits(received + one.received)) continue;
    received += one.received;
    if (!one.ok) continue;
    if (!Fits(sent + one.sent)) continue;
    sent += one.sent;
    ok = true;
  }
  FUZZ_CHECK(totals.received == received, "received is not the sum of the lines");
  FUZZ_CHECK(totals.sent == sent, "sent is not the sum of the lines");
  FUZZ_CHECK(totals.ok == ok, "ok is not whether a line gave both counts");
}

// A line of the tool's own form, from two counts of the input.
void CheckTransferLine(const uint8_t* data, size_t size) {
  if (size < 16) return;
  int64_t received;
  int64_t sent;
  std::memcpy(&received, data, 8);
  std::memcpy(&sent, data + 8, 8);
  const std::string line = "key=\t" + std::to_string(received) + "\t" + std::to_string(sent) + "\r\n";
  const TransferTotals one = ParseTransfer(line);
  FUZZ_CHECK(one.ok && one.received == received && one.sent == sent, "a tool line does not read back");
}

bool IsCSpaceByte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void CheckInterfaceList(const std::string& list, const std::string& name) {
  // The words as a stream reads them in the classic locale: the same six
  // white-space bytes.
  std::istringstream words(list);
  words.imbue(std::locale::classic());
  bool listed = false;
  for (std::string word; words >> word;) listed = listed || word == name;
  FUZZ_CHECK(InterfaceListHas(list, name) == listed, "the list's words and the answer differ");

  bool plain = !name.empty();
  for (char c : name) plain = plain && !IsCSpaceByte(c);
  FUZZ_CHECK(InterfaceListHas(list + "\r\n" + name + "\n", name) == plain,
             "a listed name is not found, or a name with white space is");
  if (plain) {
    // A longer word that begins or ends with the name is another interface.
    FUZZ_CHECK(InterfaceListHas(name + "0 x" + name, name) == false, "part of a word matched");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  CheckTransfer(text);
  CheckTransferLine(data, size);

  // list, name
  const std::vector<std::string> f = fuzz::Fields(data, size, 2);
  CheckInterfaceList(f[0], f[1]);
  CheckInterfaceList(f[0], kWireGuardTunnelName);

  // Trimming: a suffix of a prefix, with no trimmed byte at either end.
  const std::string trimmed = TrimToolOutput(text);
  FUZZ_CHECK(text.find(trimmed) != std::string::npos, "trimmed text is not part of the text");
  for (const char c : {' ', '\t', '\r', '\n'}) {
    FUZZ_CHECK(trimmed.empty() || (trimmed.front() != c && trimmed.back() != c), "untrimmed end");
  }
  return 0;
}
