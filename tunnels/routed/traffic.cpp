/*
 * Reads a tunnel's traffic from two sources. The first is an HTTP GET to the engine's local
 * traffic API over WinINet, parsed for "tx" and "rx". The second is the byte counters of the
 * matching row in the IP Helper interface table. IfTableFunctions is a process-wide singleton that
 * resolves GetIfTable2 and FreeMibTable at run time under a mutex, and ReadAdapterCounters asks it
 * for both pointers before every table read. The two RoutedTunnel methods at the end only forward
 * the tunnel's stats port, console prefix, call counter, adapter name and match mode to these free
 * functions.
 */
#include "traffic.h"

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>
#include <wininet.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "console_line.h"
#include "json_scan.h"
#include "routed_tunnel.h"
#include "traffic_rules.h"

namespace {

// The same value is applied to the connect, receive and send timeouts, so a stalled local API
// makes a fetch fail within about 2000 ms per phase instead of blocking.
constexpr DWORD kTrafficTimeoutMs = 2000;

// This deleter lets unique_ptr close WinINet handles, so every early return releases the session
// and the request.
struct InternetHandleClose {
  void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

// GetIfTable2 and FreeMibTable, looked up once: importing IP Helper's newer
// functions directly would tie the program to the system's export list.
class IfTableFunctions {
 public:
  using GetIfTable2Fn = DWORD(WINAPI*)(PMIB_IF_TABLE2*);
  using FreeMibTableFn = void(WINAPI*)(PVOID);

  // A function-local static is built once on first use, with thread-safe initialization, and every
  // caller shares it.
  static IfTableFunctions& Get() {
    static IfTableFunctions functions;
    return functions;
  }

  // False while the library cannot be loaded (the next call tries again).
  bool Load(GetIfTable2Fn& get_table, FreeMibTableFn& free_table) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the library load is retried. Once the library is loaded, the looked-up pointers are
    // kept even when one is null, so a missing export makes every later call return false without
    // another lookup.
    if (library_ == nullptr) {
      library_ = LoadLibraryA("iphlpapi.dll");
      if (library_ == nullptr) return false;
      get_table_ = reinterpret_cast<GetIfTable2Fn>(
          reinterpret_cast<void*>(GetProcAddress(library_, "GetIfTable2")));
      free_table_ = reinterpret_cast<FreeMibTableFn>(
          reinterpret_cast<void*>(GetProcAddress(library_, "FreeMibTable")));
    }
    get_table = get_table_;
    free_table = free_table_;
    return get_table_ != nullptr && free_table_ != nullptr;
  }

 private:
  std::mutex mutex_;
  HMODULE library_ = nullptr;  // kept for the process's life
  GetIfTable2Fn get_table_ = nullptr;
  FreeMibTableFn free_table_ = nullptr;
};

// A failure to set the option is ignored, and the session then keeps WinINet's own timeout for
// that phase.
void SetTimeout(HINTERNET handle, DWORD option) {
  DWORD value = kTrafficTimeoutMs;
  InternetSetOptionA(handle, option, &value, sizeof(value));
}

}  // namespace

bool FetchTrafficTotals(int32_t port, const std::string& prefix, std::atomic<int32_t>& calls,
                        int64_t& tx, int64_t& rx) {
  // fetch_add returns the count from before this call, so calls 0, 1 and 2 log and the fourth and
  // later calls are silent.
  const bool logs = calls.fetch_add(1) < 3;
  // A direct connection reaches the local API without any configured proxy, including a system
  // proxy the tunnel may have enabled.
  InternetHandle session(InternetOpenA("KELVOR-HY2", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!session) {
    if (logs) WriteConsoleLine(stdout, prefix + "FetchTraffic \xE2\x80\x94 InternetOpen failed");
    return false;
  }
  SetTimeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT);
  SetTimeout(session.get(), INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT);
  SetTimeout(session.get(), INTERNET_OPTION_CONTROL_SEND_TIMEOUT);

  const std::string url = TrafficApiUrl(port);
  // RELOAD forces a fresh request and NO_CACHE_WRITE keeps the reply out of the cache, so each
  // tick sees the current totals.
  InternetHandle request(InternetOpenUrlA(session.get(), url.c_str(), nullptr, 0,
                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (!request) {
    if (logs) {
      WriteConsoleLine(stdout, prefix + "FetchTraffic \xE2\x80\x94 OpenUrl failed for " + url);
    }
    return false;
  }
  std::string body;
  char buffer[1024];
  DWORD read = 0;
  // One byte of the buffer is kept for the terminator. The loop ends when a read fails or returns
  // zero bytes, and whatever has arrived is then parsed.
  while (InternetReadFile(request.get(), buffer, sizeof(buffer) - 1, &read) && read > 0) {
    buffer[read] = '\0';
    body.append(buffer);
  }
  // The request is closed before the session it was opened from, and both are closed before the
  // logging and parsing.
  request.reset();
  session.reset();
  if (logs) {
    WriteConsoleLine(stdout, prefix + "FetchTraffic \xE2\x80\x94 response=[" +
                                 TrafficReplyExcerpt(body) + "]");
  }
  tx = JsonGetInt(body, "tx");
  rx = JsonGetInt(body, "rx");
  return true;
}

bool ReadAdapterCounters(const std::string& adapter_name, bool exact, int64_t& out_octets,
                         int64_t& in_octets) {
  IfTableFunctions::GetIfTable2Fn get_table = nullptr;
  IfTableFunctions::FreeMibTableFn free_table = nullptr;
  // Both pointers are copied out under the singleton's lock, so the table calls below run without
  // holding it.
  if (!IfTableFunctions::Get().Load(get_table, free_table)) return false;

  PMIB_IF_TABLE2 table = nullptr;
  if (get_table(&table) != NO_ERROR || table == nullptr) return false;
  // The table is freed with the loaded FreeMibTable on every return below.
  std::unique_ptr<MIB_IF_TABLE2, IfTableFunctions::FreeMibTableFn> owned(table, free_table);

  // The adapter names are ASCII, so each byte widens to one character.
  const std::wstring name(adapter_name.begin(), adapter_name.end());
  // The first matching row wins. With exact false several rows can match, such as any alias
  // holding Wintun, so table order decides whose counters are read.
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    if (AdapterRowMatches(row.Alias, row.Description, name, exact)) {
      // The unsigned 64-bit counters are cast to int64_t for the callers' signed arithmetic.
      out_octets = static_cast<int64_t>(row.OutOctets);
      in_octets = static_cast<int64_t>(row.InOctets);
      return true;
    }
  }
  return false;
}

bool RoutedTunnel::FetchTraffic(int64_t& tx, int64_t& rx) const {
  return FetchTrafficTotals(stats_port, engine.console_prefix, engine.fetch_traffic_calls, tx, rx);
}

bool RoutedTunnel::GetTunInterfaceCounters(int64_t& out_octets, int64_t& in_octets) const {
  return ReadAdapterCounters(adapter_name, engine.adapter_alias_exact, out_octets, in_octets);
}
