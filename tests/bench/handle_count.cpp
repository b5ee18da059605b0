/*
 * Counts a process's handles by reading the system-wide handle table through ntdll's
 * NtQuerySystemInformation and tallying the entries whose process id matches. The buffer starts at
 * 64 KiB and grows whenever the table does not fit, for at most 16 tries. A missing entry point,
 * any other failing status or sixteen mismatches in a row give no count.
 */
#include "handle_count.h"

#include <winternl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kelvor::bench {
namespace {

// The system handle table's layout (information class 16): a count, then
// one entry per handle of every process.
constexpr ULONG kSystemHandleInformation = 16;
constexpr NTSTATUS kInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);

struct HandleEntry {
  USHORT process_id;
  USHORT creator_back_trace_index;
  UCHAR object_type_index;
  UCHAR attributes;
  USHORT handle_value;
  PVOID object;
  ULONG granted_access;
};

struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};

using QuerySystemInformation = NTSTATUS(NTAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

std::optional<int> HandleCount(DWORD pid) {
  // The static holds the looked-up pointer, so the lookup runs only on the first call.
  static const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  if (query == nullptr) return std::nullopt;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (int attempt = 0; attempt < 16; ++attempt) {
    ULONG needed = 0;
    const NTSTATUS status =
        query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kInfoLengthMismatch) {
      // The table can grow between calls, so the buffer at least doubles and also exceeds the
      // reported need by 4096 bytes: 65536 with needed 70000 becomes max(131072, 74096) = 131072.
      buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return std::nullopt;
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    int count = 0;
    // The table keeps the low 16 bits of the process id.
    for (ULONG i = 0; i < table->count; ++i) {
      if (table->entries[i].process_id == static_cast<USHORT>(pid)) ++count;
    }
    return count;
  }
  return std::nullopt;
}

}  // namespace kelvor::bench
