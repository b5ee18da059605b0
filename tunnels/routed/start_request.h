// What a "start" call of the Hysteria2 and NaiveProxy channels carries, and
// the record its start worker runs with. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_START_REQUEST_H_
#define KELVOR_TUNNELS_ROUTED_START_REQUEST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <flutter/encodable_value.h>

// The start map's values. A missing key or one of another type reads as
// empty; of a list only the string items count, in order.
struct StartArguments {
  std::string url;
  std::string name;
  std::vector<std::string> dnsServers;
  std::string dohUrl;
  std::string dohServerIP;
  std::optional<bool> killSwitchEnabled;  // only a bool counts
  std::string aclRules;
  std::vector<std::string> excludedRoutes;
};

StartArguments ReadStartArguments(const flutter::EncodableMap& args);

// The adapter's DNS server after a start: "dohServerIP", else the first of
// "dnsServers", else the current one.
std::string NextTunDns(const StartArguments& args, const std::string& current);

class RoutedTunnel;

// Owned by the start thread, which runs the worker with it and then lets it
// go.
struct StartRequest {
  RoutedTunnel* manager = nullptr;  // not owned
  uint64_t session = 0;             // the generation this start produced
  std::string url;
  std::string name;
  std::vector<std::string> dnsServers;
  std::string dohUrl;
  std::string dohServerIP;
  std::string aclRules;
  std::vector<std::string> excludedRoutes;
  std::string serverAddress;  // resolved by Start; may be empty
};

StartRequest MakeStartRequest(RoutedTunnel* manager, uint64_t session, const StartArguments& args,
                              const std::string& serverAddress);

#endif  // KELVOR_TUNNELS_ROUTED_START_REQUEST_H_
