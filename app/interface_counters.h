// Summing the byte counters of the machine's interfaces, optionally only
// those of one adapter.
#ifndef KELVOR_APP_INTERFACE_COUNTERS_H_
#define KELVOR_APP_INTERFACE_COUNTERS_H_

#include <cstdint>
#include <string>
#include <vector>

// What the sum needs of one row of the interface table.
struct InterfaceRow {
  uint32_t type = 0;         // 24: software loopback
  uint32_t oper_status = 0;  // 1: up
  std::wstring alias;
  std::wstring description;
  uint64_t in_octets = 0;
  uint64_t out_octets = 0;
};

struct ByteCounters {
  int64_t bytes_out = 0;
  int64_t bytes_in = 0;
};

// Lower-cases each character on its own, as the adapter filter compares.
std::wstring LowerCaseEachCharacter(std::wstring text);

// Totals of the interfaces that are up and not loopback. With a non-empty
// `filter`, the sums of those whose alias, or else description, contains it
// in any capitalisation; the totals when none does.
ByteCounters SumInterfaceCounters(const std::vector<InterfaceRow>& rows,
                                  const std::wstring& filter);

#endif  // KELVOR_APP_INTERFACE_COUNTERS_H_
