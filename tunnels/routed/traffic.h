// The two traffic sources of the status ticks: the engine's traffic API and
// the Wintun adapter's byte counters.
#ifndef KELVOR_TUNNELS_ROUTED_TRAFFIC_H_
#define KELVOR_TUNNELS_ROUTED_TRAFFIC_H_

#include <atomic>
#include <cstdint>
#include <string>

// GET http://127.0.0.1:<port>/traffic and read "tx" and "rx" from the body.
// Any reply that could be opened counts (a body without the keys gives 0).
// False, with tx and rx untouched, when the request cannot be made. The
// first three calls counted by `calls` write a console line with `prefix`.
bool FetchTrafficTotals(int32_t port, const std::string& prefix, std::atomic<int32_t>& calls,
                        int64_t& tx, int64_t& rx);

// OutOctets and InOctets of the first interface row that matches
// `adapter_name` (AdapterRowMatches); false, untouched, without one or when
// the interface table cannot be read.
bool ReadAdapterCounters(const std::string& adapter_name, bool exact, int64_t& out_octets,
                         int64_t& in_octets);

#endif  // KELVOR_TUNNELS_ROUTED_TRAFFIC_H_
