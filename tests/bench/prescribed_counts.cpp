/*
 * Builds the census each timed stretch is expected to record by summing per-step command counts,
 * and lists where a recorded census departs from it. The Hysteria2 start builds on the start
 * reply's census, and its stop pairs the start's route setup with teardown counts. The other
 * engines set only the commands, direct runs or engine launch prescribed for them.
 * CensusDifferences passes every count and flag through the two Compare overloads, which add one
 * text per mismatch and nothing when the two agree.
 */
#include "prescribed_counts.h"

#include "connection_commands.h"
#include "gateway_pauses.h"
#include "trust_tunnel_pauses.h"

namespace kelvor::bench {
namespace {

void Compare(std::vector<std::string>& out, const char* what, int prescribed, int recorded) {
  if (prescribed != recorded) {
    out.push_back(std::string(what) + " " + std::to_string(recorded) + ", prescribed " +
                  std::to_string(prescribed));
  }
}

// A differing flag reads "recorded" when the records show the step and "missing" when they do not,
// e.g. "engine launch missing, prescribed yes".
void Compare(std::vector<std::string>& out, const char* what, bool prescribed, bool recorded) {
  if (prescribed != recorded) {
    out.push_back(std::string(what) + (recorded ? " recorded" : " missing") + ", prescribed " +
                  (prescribed ? "yes" : "no"));
  }
}

}  // namespace

CommandCensus PrescribedStartReply() {
  CommandCensus c;
  c.commands = kFlushDnsCommands;
  return c;
}

CommandCensus PrescribedStartToConnected(const ConnectionShape& shape) {
  // The reply's census already holds one DNS flush; the line below adds the worker's own, so
  // kFlushDnsCommands counts twice in the total.
  CommandCensus c = PrescribedStartReply();
  c.commands += kFlushDnsCommands + kOrphanWintunCleanupCommands;
  c.engine_launched = true;
  c.port_probes = 1;
  // Probe commands scale with the number of tries, here one each for the port and the adapter.
  c.commands += c.port_probes * kPortProbeCommands;
  c.tun2socks_launched = true;
  c.adapter_probes = 1;
  c.commands += c.adapter_probes * kAdapterProbeCommands;
  c.adapter_address_set = true;
  // Each excluded route adds its own commands: with excluded_routes = 3 that is three times
  // kExcludedRouteCommands.
  c.commands += kRoutingSetupCommands + kServerRouteSetupCommands +
                shape.excluded_routes * kExcludedRouteCommands + kTunDnsSetupCommands;
  return c;
}

CommandCensus PrescribedStop(const ConnectionShape& shape) {
  CommandCensus c;
  // Teardown prices each excluded route at the same kExcludedRouteCommands that setup does.
  c.commands = kRoutingTeardownCommands + kServerRouteTeardownCommands +
               shape.excluded_routes * kExcludedRouteCommands + kTunDnsRestoreCommands + kFlushDnsCommands;
  return c;
}

CommandCensus PrescribedOpenVpnStartToConnected() {
  CommandCensus c = PrescribedStartReply();
  c.commands += kFlushDnsCommands + kOrphanWintunCleanupCommands;
  return c;
}

CommandCensus PrescribedOpenVpnStop() {
  CommandCensus c;
  c.commands = kFlushDnsCommands;
  return c;
}

CommandCensus PrescribedGatewayStart() {
  CommandCensus c;
  c.direct_runs = kGatewayStartNetshRuns;
  return c;
}

CommandCensus PrescribedGatewayStop() {
  CommandCensus c;
  c.direct_runs = kGatewayStopNetshRuns;
  return c;
}

CommandCensus PrescribedTrustTunnelStart() {
  CommandCensus c;
  c.commands = kTrustTunnelStartCommands;
  c.direct_runs = kTrustTunnelStartDirectRuns;
  c.engine_launched = true;
  return c;
}

CommandCensus PrescribedTrustTunnelStop() {
  CommandCensus c;
  c.commands = kTrustTunnelStopCommands;
  return c;
}

std::vector<std::string> CensusDifferences(const CommandCensus& prescribed, const CommandCensus& recorded) {
  std::vector<std::string> out;
  Compare(out, "commands", prescribed.commands, recorded.commands);
  Compare(out, "direct runs", prescribed.direct_runs, recorded.direct_runs);
  Compare(out, "port probes", prescribed.port_probes, recorded.port_probes);
  Compare(out, "adapter probes", prescribed.adapter_probes, recorded.adapter_probes);
  Compare(out, "engine launch", prescribed.engine_launched, recorded.engine_launched);
  Compare(out, "tun2socks launch", prescribed.tun2socks_launched, recorded.tun2socks_launched);
  Compare(out, "adapter address", prescribed.adapter_address_set, recorded.adapter_address_set);
  return out;
}

}  // namespace kelvor::bench
