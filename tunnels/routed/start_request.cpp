/*
 * Reads the channel's start map into StartArguments, picks the adapter's next DNS server and
 * copies the arguments into the StartRequest that a start worker runs with. Every lookup is by
 * string key; a missing key or a value of the wrong type gives an empty value rather than an
 * error.
 */
#include "start_request.h"

#include "channel_args.h"

namespace {

// A missing key or a non-list value gives an empty vector. Non-string items are dropped and order
// is kept: ["a", 7, "b"] reads as {"a", "b"}.
std::vector<std::string> GetStringListArg(const flutter::EncodableMap& args, const char* key) {
  std::vector<std::string> items;
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return items;
  const auto* list = std::get_if<flutter::EncodableList>(&it->second);
  if (list == nullptr) return items;
  for (const flutter::EncodableValue& item : *list) {
    if (const auto* text = std::get_if<std::string>(&item)) items.push_back(*text);
  }
  return items;
}

// The optional tells "absent" apart from false, so StartRouted keeps the manager's previous
// kill-switch setting when the key is missing or is not a bool.
std::optional<bool> GetBoolArg(const flutter::EncodableMap& args, const char* key) {
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return std::nullopt;
  if (const auto* flag = std::get_if<bool>(&it->second)) return *flag;
  return std::nullopt;
}

}  // namespace

StartArguments ReadStartArguments(const flutter::EncodableMap& args) {
  StartArguments read;
  read.url = GetStringArg(args, "url");
  read.name = GetStringArg(args, "name");
  read.dnsServers = GetStringListArg(args, "dnsServers");
  read.dohUrl = GetStringArg(args, "dohUrl");
  read.dohServerIP = GetStringArg(args, "dohServerIP");
  read.killSwitchEnabled = GetBoolArg(args, "killSwitchEnabled");
  read.aclRules = GetStringArg(args, "aclRules");
  read.excludedRoutes = GetStringListArg(args, "excludedRoutes");
  return read;
}

// With dohServerIP "" and dnsServers {"x", "y"} the result is "x"; when both are empty the current
// value is kept.
std::string NextTunDns(const StartArguments& args, const std::string& current) {
  if (!args.dohServerIP.empty()) return args.dohServerIP;
  if (!args.dnsServers.empty()) return args.dnsServers.front();
  return current;
}

// killSwitchEnabled is not copied here; StartRouted applies it to the manager itself.
StartRequest MakeStartRequest(RoutedTunnel* manager, uint64_t session, const StartArguments& args,
                              const std::string& serverAddress) {
  StartRequest request;
  request.manager = manager;
  request.session = session;
  request.url = args.url;
  request.name = args.name;
  request.dnsServers = args.dnsServers;
  request.dohUrl = args.dohUrl;
  request.dohServerIP = args.dohServerIP;
  request.aclRules = args.aclRules;
  request.excludedRoutes = args.excludedRoutes;
  request.serverAddress = serverAddress;
  return request;
}
