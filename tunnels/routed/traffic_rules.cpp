/*
 * Holds the pure arithmetic and text for the status ticks. ApplyTrafficTick turns one tick's
 * optional API and adapter totals into speeds and updates the counters that persist across ticks,
 * and TickLogLine formats the result. The remaining functions build the API address, trim a reply
 * for logging and match interface rows.
 */
#include "traffic_rules.h"

#include <algorithm>

namespace {

// Growth is clamped at zero, so a source whose totals reset (now 100, before 500) gives speed 0
// instead of -400.
int64_t Growth(int64_t now, int64_t before) { return std::max<int64_t>(now - before, 0); }

}  // namespace

TickSpeeds ApplyTrafficTick(TrafficCounters& counters, const std::optional<ByteTotals>& api,
                            const std::optional<ByteTotals>& adapter) {
  TickSpeeds speeds;
  if (api) {
    speeds.api_ok = true;
    speeds.up = Growth(api->sent, counters.last_api_tx);
    speeds.down = Growth(api->received, counters.last_api_rx);
    counters.last_api_tx = api->sent;
    counters.last_api_rx = api->received;
    // On this path last_if_out and last_if_in are left untouched, so the next adapter-based tick
    // measures growth from the last adapter reading.
    counters.total_up = api->sent;
    counters.total_down = api->received;
    return speeds;
  }
  if (adapter) {
    speeds.up = Growth(adapter->sent, counters.last_if_out);
    speeds.down = Growth(adapter->received, counters.last_if_in);
    counters.last_if_out = adapter->sent;
    counters.last_if_in = adapter->received;
    // Adapter growth is accumulated onto the totals: a total of 1000 plus adapter growth of 300
    // gives 1300.
    counters.total_up += speeds.up;
    counters.total_down += speeds.down;
  }
  return speeds;
}

std::string TickLogLine(int tick, const TickSpeeds& speeds, const TrafficCounters& counters) {
  return "tick=" + std::to_string(tick) + " api_ok=" + (speeds.api_ok ? "1" : "0") +
         " up_spd=" + std::to_string(speeds.up) + " dn_spd=" + std::to_string(speeds.down) +
         " total_up=" + std::to_string(counters.total_up) +
         " total_dn=" + std::to_string(counters.total_down);
}

std::string TrafficApiUrl(int32_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/traffic";
}

std::string TrafficReplyExcerpt(std::string_view body) {
  return std::string(body.substr(0, 200));
}

bool AdapterRowMatches(std::wstring_view alias, std::wstring_view description,
                       std::wstring_view adapter_name, bool exact) {
  // Exact mode compares only the alias; the description and the Wintun fallback play no part.
  if (exact) return alias == adapter_name;
  return alias.find(adapter_name) != std::wstring_view::npos ||
         description.find(adapter_name) != std::wstring_view::npos ||
         alias.find(L"Wintun") != std::wstring_view::npos;
}
