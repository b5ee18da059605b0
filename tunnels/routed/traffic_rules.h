// The arithmetic of the status ticks and the rules of the two traffic
// sources (the engine's traffic API and the adapter's counters). No
// windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_TRAFFIC_RULES_H_
#define KELVOR_TUNNELS_ROUTED_TRAFFIC_RULES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Byte totals as a source reports them: sent (tx, OutOctets) and received
// (rx, InOctets).
struct ByteTotals {
  int64_t sent = 0;
  int64_t received = 0;
};

// What a connection has counted so far, and each source's previous reading.
struct TrafficCounters {
  int64_t total_up = 0;
  int64_t total_down = 0;
  int64_t last_api_tx = 0;
  int64_t last_api_rx = 0;
  int64_t last_if_out = 0;
  int64_t last_if_in = 0;
};

struct TickSpeeds {
  int64_t up = 0;
  int64_t down = 0;
  bool api_ok = false;
};

// One tick. The API's totals, when it answered, replace the connection's
// totals; otherwise the adapter's growth (when read) is added to them.
// Speeds are the growth since the last reading of the same source, never
// negative.
TickSpeeds ApplyTrafficTick(TrafficCounters& counters, const std::optional<ByteTotals>& api,
                            const std::optional<ByteTotals>& adapter);

// The console line of one of the first ticks, without the console prefix.
std::string TickLogLine(int tick, const TickSpeeds& speeds, const TrafficCounters& counters);

// "http://127.0.0.1:<port>/traffic".
std::string TrafficApiUrl(int32_t port);

// The first 200 bytes of a traffic-API reply, as the first calls log it.
std::string TrafficReplyExcerpt(std::string_view body);

// Whether an interface row is the manager's adapter: the exact alias, or
// (exact false) an alias or description holding the name, or an alias
// holding "Wintun". Case-sensitive.
bool AdapterRowMatches(std::wstring_view alias, std::wstring_view description,
                       std::wstring_view adapter_name, bool exact);

#endif  // KELVOR_TUNNELS_ROUTED_TRAFFIC_RULES_H_
