/*
 * Sums the in and out octet counters of interfaces that are up and not loopback. When a filter is
 * given, it matches a lower-cased substring against each row, and the sums of the matching rows
 * replace the totals.
 */
#include "interface_counters.h"

#include <cwctype>

namespace {

constexpr uint32_t kSoftwareLoopback = 24;
constexpr uint32_t kOperStatusUp = 1;

}  // namespace

std::wstring LowerCaseEachCharacter(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

ByteCounters SumInterfaceCounters(const std::vector<InterfaceRow>& rows,
                                  const std::wstring& filter) {
  const std::wstring wanted = LowerCaseEachCharacter(filter);
  uint64_t total_in = 0, total_out = 0, matched_in = 0, matched_out = 0;
  bool any_matched = false;
  for (const InterfaceRow& row : rows) {
    if (row.type == kSoftwareLoopback || row.oper_status != kOperStatusUp) continue;
    total_in += row.in_octets;
    total_out += row.out_octets;
    // With no filter only the totals accumulate.
    if (wanted.empty()) continue;
    // e.g. filter "WIRE" matches alias "WireGuard Tunnel" once both are lower-cased.
    if (LowerCaseEachCharacter(row.alias).find(wanted) != std::wstring::npos ||
        LowerCaseEachCharacter(row.description).find(wanted) != std::wstring::npos) {
      matched_in += row.in_octets;
      matched_out += row.out_octets;
      any_matched = true;
    }
  }
  // The result is out first, then in; e.g. rows of 100 in/50 out and 20 in/10 out with only the
  // second matching give {10, 20}, and with no match the totals {60, 120}.
  if (any_matched) {
    return {static_cast<int64_t>(matched_out), static_cast<int64_t>(matched_in)};
  }
  return {static_cast<int64_t>(total_out), static_cast<int64_t>(total_in)};
}
