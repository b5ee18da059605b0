/*
 * Answers the ping and network statistics channels. HandlePingCall checks arguments with
 * ReadPingArguments and takes a PingSlots lease. It then packs what a thread needs into a PingTask
 * and hands a lambda to the injected thread starter. The thread body resolves the host and times
 * either a non-blocking TCP connect, tried on each address, or one ICMP echo; network failures
 * become -1, not errors. HandleNetworkStatsCall reads the interface table on the calling thread
 * and sums it with SumInterfaceCounters, filtered by an optional interface name. The small RAII
 * types close sockets, ICMP handles, address lists and interface tables on every return path.
 */
#include "network_probe_channels.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>
#include <netioapi.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "interface_counters.h"
#include "ping_arguments.h"
#include "ping_slots.h"
#include "text_conversion.h"

namespace {

// The whole getaddrinfo list is freed through its first node.
struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

// Closes the socket on every return after socket() succeeds; copying is deleted so no two closers
// close the same socket.
class SocketCloser {
 public:
  explicit SocketCloser(SOCKET socket) : socket_(socket) {}
  ~SocketCloser() { closesocket(socket_); }
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;

 private:
  SOCKET socket_;
};

class IcmpHandle {
 public:
  explicit IcmpHandle(HANDLE handle) : handle_(handle) {}
  ~IcmpHandle() { IcmpCloseHandle(handle_); }
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A table from GetIfTable2 must be freed with FreeMibTable, not delete.
struct InterfaceTableDeleter {
  void operator()(MIB_IF_TABLE2* table) const { FreeMibTable(table); }
};

// One non-blocking connect, waited for with select.
int32_t ConnectOnce(const addrinfo& address, int32_t timeout_ms) {
  const SOCKET raw = socket(address.ai_family, address.ai_socktype, address.ai_protocol);
  if (raw == INVALID_SOCKET) return -1;
  SocketCloser closer(raw);
  u_long non_blocking = 1;
  // In non-blocking mode connect returns at once, and its result is ignored; the real wait is the
  // select below, bounded by the time-out.
  ioctlsocket(raw, FIONBIO, &non_blocking);

  const auto start = std::chrono::steady_clock::now();
  connect(raw, address.ai_addr, static_cast<int>(address.ai_addrlen));
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(raw, &writable);
  FD_SET(raw, &failed);
  // Splits milliseconds into seconds and microseconds: 1500 gives {1, 500000}.
  timeval limit{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores the first argument. It reports a failed connect in the failed set, returns 0
  // on time-out and a negative value on error.
  const int ready = select(0, nullptr, &writable, &failed, &limit);
  const auto end = std::chrono::steady_clock::now();

  // A time-out, an error, or a socket seen only in the failed set all give -1.
  if (ready <= 0 || !FD_ISSET(raw, &writable)) return -1;
  int error = 0;
  int length = sizeof(error);
  // SO_ERROR confirms that a writable socket really connected.
  if (getsockopt(raw, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0 ||
      error != 0) {
    return -1;
  }
  // Measured around connect and select together, so it covers the TCP handshake.
  return static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
}

int32_t IcmpEchoTime(const std::string& host, int32_t timeout_ms) {
  addrinfo hints = {};
  // IcmpSendEcho takes an IPv4 address, so only AF_INET is resolved; a host with only IPv6
  // addresses gives -1.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* raw_list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &raw_list) != 0 || raw_list == nullptr) {
    return -1;
  }
  AddressList addresses(raw_list);
  // Only the first resolved address is pinged.
  const IPAddr target = reinterpret_cast<const sockaddr_in*>(addresses->ai_addr)->sin_addr.s_addr;

  const HANDLE raw_icmp = IcmpCreateFile();
  if (raw_icmp == INVALID_HANDLE_VALUE) return -1;
  IcmpHandle icmp(raw_icmp);
  char request[32] = {};
  // alignas lets the start of the buffer be read as an ICMP_ECHO_REPLY below.
  alignas(ICMP_ECHO_REPLY) unsigned char reply[80] = {};
  // A negative time-out would read as nearly 50 days.
  const DWORD wait_ms = static_cast<DWORD>(std::max(timeout_ms, 0));
  if (IcmpSendEcho(icmp.get(), target, request, sizeof(request), nullptr, reply, sizeof(reply),
                   wait_ms) == 0) {
    return -1;
  }
  const auto* echo = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply);
  // Any status other than IP_SUCCESS gives -1, even though a reply arrived.
  if (echo->Status != IP_SUCCESS) return -1;
  return static_cast<int32_t>(echo->RoundTripTime);
}

// No arguments, a non-map, a missing key or a non-string value all give an empty filter, which is
// passed on to SumInterfaceCounters as it is.
std::wstring InterfaceFilter(const MethodCall& call) {
  const auto* map = call.arguments() != nullptr
                        ? std::get_if<flutter::EncodableMap>(call.arguments())
                        : nullptr;
  if (map == nullptr) return std::wstring();
  const auto it = map->find(flutter::EncodableValue(std::string("interface")));
  if (it == map->end()) return std::wstring();
  const auto* name = std::get_if<std::string>(&it->second);
  return name != nullptr ? Utf8ToWide(*name) : std::wstring();
}

// Copies each row's fields into an InterfaceRow so the system table can be freed before summing;
// nullopt when GetIfTable2 fails.
std::optional<std::vector<InterfaceRow>> ReadInterfaceTable() {
  MIB_IF_TABLE2* raw_table = nullptr;
  if (GetIfTable2(&raw_table) != NO_ERROR || raw_table == nullptr) return std::nullopt;
  std::unique_ptr<MIB_IF_TABLE2, InterfaceTableDeleter> table(raw_table);
  std::vector<InterfaceRow> rows;
  rows.reserve(table->NumEntries);
  for (ULONG i = 0; i < table->NumEntries; ++i) {
    const MIB_IF_ROW2& row = table->Table[i];
    rows.push_back({row.Type, static_cast<uint32_t>(row.OperStatus), row.Alias, row.Description,
                    row.InOctets, row.OutOctets});
  }
  return rows;
}

}  // namespace

void StartDetachedThread(std::function<void()> body) { std::thread(std::move(body)).detach(); }

int32_t TcpPing(const std::string& host, int32_t port, int32_t timeout_ms) {
  addrinfo hints = {};
  // AF_UNSPEC resolves both IPv4 and IPv6 addresses; the port goes in as a service string.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* raw_list = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw_list) != 0 ||
      raw_list == nullptr) {
    return -1;
  }
  AddressList addresses(raw_list);
  // Every address gets the full time-out, so two unreachable addresses at 5000 ms can take about
  // 10 s before -1.
  for (const addrinfo* address = addresses.get(); address != nullptr;
       address = address->ai_next) {
    const int32_t elapsed = ConnectOnce(*address, timeout_ms);
    if (elapsed >= 0) return elapsed;
  }
  return -1;
}

void TcpPingTask(PingTask task) {
  // Keeps Winsock up for this thread even when the channels' object, and
  // its Winsock session, are gone.
  std::optional<WinsockSession> winsock;
  // When the channels' session was not ready, no session is started here and the TCP answer is -1.
  if (task.winsock_ready) winsock.emplace();
  const int32_t elapsed = task.winsock_ready && winsock->ready()
                              ? TcpPing(task.host, task.port, task.timeout_ms)
                              : -1;
  // Success is called from this worker thread, through the result shared with the handler.
  task.result->Success(flutter::EncodableValue(elapsed));
}

void IcmpPing(PingTask task) {
  std::optional<WinsockSession> winsock;
  if (task.winsock_ready) winsock.emplace();
  task.result->Success(flutter::EncodableValue(IcmpEchoTime(task.host, task.timeout_ms)));
}

NetworkProbeChannels::NetworkProbeChannels(flutter::FlutterEngine* engine,
                                           PingThreadStarter start_thread, PingSlots* slots)
    : start_thread_(std::move(start_thread)), slots_(slots) {
  // Winsock is started before either channel exists, so no call can arrive before winsock_ is set.
  winsock_ = std::make_unique<WinsockSession>();
  ping_channel_ = std::make_unique<OwnedMethodChannel>(engine->messenger(),
                                                       "native_ping_channel", &ping_route_);
  stats_channel_ = std::make_unique<OwnedMethodChannel>(engine->messenger(),
                                                        "kelvor_app/network_stats", &stats_route_);
}

NetworkProbeChannels::~NetworkProbeChannels() {
  winsock_.reset();
  stats_channel_.reset();
  ping_channel_.reset();
}

void NetworkProbeChannels::HandlePingCall(const MethodCall& call,
                                          std::unique_ptr<MethodResult> result) {
  const std::string& method = call.method_name();
  const bool tcp = method == "tcpPing";
  if (!tcp && method != "icmpPing") {
    result->NotImplemented();
    return;
  }
  auto arguments = ReadPingArguments(
      call.arguments(), tcp ? kDefaultTcpPingTimeoutMs : kDefaultIcmpPingTimeoutMs);
  if (const auto* message = std::get_if<std::string>(&arguments)) {
    result->Error("INVALID_ARGS", *message);
    return;
  }
  PingRequest& request = std::get<PingRequest>(arguments);

  PingSlots::Lease slot = slots_->TryTake();
  if (!slot) {
    // As many pings as threads allowed are waiting already.
    result->Success(flutter::EncodableValue(int32_t{-1}));
    return;
  }
  // Shared so that both the task and the catch branch below can answer. When starting the thread
  // throws, the lambda and its task copy are destroyed, and this pointer still answers.
  std::shared_ptr<MethodResult> shared_result(std::move(result));
  // Readiness is copied now, because the thread may run after this object and its session are
  // gone.
  PingTask task{std::move(request.host), request.port, request.timeout_ms, winsock_->ready(),
                shared_result};
  try {
    // The slot goes back when the thread body ends, or is dropped unrun.
    if (tcp) {
      // mutable lets the body move the task out of its capture; the copied lease keeps the slot
      // taken while the lambda lives.
      start_thread_([task = std::move(task), slot]() mutable { TcpPingTask(std::move(task)); });
    } else {
      start_thread_([task = std::move(task), slot]() mutable { IcmpPing(std::move(task)); });
    }
  } catch (const std::system_error& e) {
    // Unanswered, the user interface would wait for this ping for ever.
    shared_result->Error("ERROR", std::string("cannot start the ping thread: ") + e.what());
  }
}

void NetworkProbeChannels::HandleNetworkStatsCall(const MethodCall& call,
                                                  std::unique_ptr<MethodResult> result) {
  if (call.method_name() != "getNetworkBytes") {
    result->NotImplemented();
    return;
  }
  // When the interface table cannot be read, the counters keep their default values and the call
  // is still answered.
  ByteCounters counters;
  if (const auto rows = ReadInterfaceTable()) {
    counters = SumInterfaceCounters(*rows, InterfaceFilter(call));
  }
  result->Success(flutter::EncodableValue(flutter::EncodableMap{
      {flutter::EncodableValue("bytesOut"), flutter::EncodableValue(counters.bytes_out)},
      {flutter::EncodableValue("bytesIn"), flutter::EncodableValue(counters.bytes_in)},
  }));
}
