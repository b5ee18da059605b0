// "generateKeys": a key pair from the daemon's key command.
#include "home_gateway_manager.h"

#include "bounded_tool.h"
#include "gateway_commands.h"
#include "gateway_processes.h"
#include "status_text.h"

using flutter::EncodableMap;
using flutter::EncodableValue;

EncodableMap HomeGatewayManager::GenerateKeyPair() {
  const std::string daemon = FindBinary(kDaemonExe);
  if (daemon.empty()) {
    GatewayLog("kelgw-gateway.exe not found for key generation");
    return {};
  }
  // Bounded: a daemon that never closes its output must not hold the
  // platform thread.
  const BoundedToolRun run = RunBoundedTool(
      ChildLaunch::FromUtf8(daemon, GenerateKeysCommandLine(daemon)), kKeyCommandBoundMs);
  if (!run.started) return {};
  if (run.timed_out) {
    GatewayLog("key generation did not end within " + std::to_string(kKeyCommandBoundMs) +
               " ms; ended it");
  }
  return EncodableMap{
      {EncodableValue(std::string("privateKey")),
       EncodableValue(ExtractJsonString(run.output, "privateKey"))},
      {EncodableValue(std::string("publicKey")),
       EncodableValue(ExtractJsonString(run.output, "publicKey"))},
  };
}
