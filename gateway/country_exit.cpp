// The country exit: a local SOCKS5 client (xray, hysteria2 or naive) that
// the daemon sends its outbound traffic through.
#include "home_gateway_manager.h"

#include "channel_args.h"
#include "gateway_args.h"
#include "gateway_commands.h"
#include "gateway_pauses.h"
#include "gateway_processes.h"
#include "gateway_validation.h"
#include "private_files.h"

using flutter::EncodableMap;
using flutter::EncodableValue;

// The steps run in order: check that the gateway runs, validate the port, map the protocol to an
// executable, find it, write the config, stop the old client, launch the new one, wait, and point
// the daemon at it. Each failure answers with its own error code.
void HomeGatewayManager::SetExit(const EncodableMap& args, MethodResult& result) {
  if (!running) {
    result.Error("NOT_RUNNING", "Gateway is not running");
    return;
  }
  const std::string binary = GetStringArg(args, "binary");
  const std::string ext = GetStringArg(args, "ext");
  const std::string config = GetStringArg(args, "config");
  if (const std::optional<int64_t> port = IntegerArg(args, "socksPort")) {
    // The address goes to the daemon as text; a port it cannot use is refused.
    if (!IsValidPort(*port)) {
      result.Error("INVALID_ARGS", "Bad socksPort");
      return;
    }
    // A call without "socksPort" keeps the port from an earlier call.
    exitSocksPort = static_cast<int32_t>(*port);
  }
  const std::optional<std::string> exe = ExitExecutableFor(binary);
  if (!exe) {
    result.Error("BAD_PROTOCOL", "Unsupported exit protocol: " + binary);
    return;
  }
  const std::string exePath = FindBinary(*exe);
  if (exePath.empty()) {
    result.Error("BIN_MISSING", *exe + " not found");
    return;
  }
  const std::string configPath =
      GetProgramDataDirectory() + "\\kelgw_exit." + ExitConfigExtension(ext);
  if (!WriteSecretFile(configPath, config)) {
    result.Error("CONFIG_ERROR", "Cannot write exit config");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(processMutex);
    // The previous client is stopped before the new one is launched.
    KillProcess(exitProcess);
  }
  ChildProcess client = LaunchHidden(exePath, BuildExitCommandLine(exePath, configPath, binary));
  if (!client) {
    // The config is removed when no client started to use it.
    DeleteFileQuietly(configPath);
    result.Error("EXIT_LAUNCH_FAILED", "Failed to launch country client");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(processMutex);
    exitProcess = std::move(client);
  }
  // The client gets this long to open its listener; nothing checks it did.
  Sleep(kGatewayExitListenPauseMs);
  const std::string address = "127.0.0.1:" + std::to_string(exitSocksPort);
  // The address is recorded only after the daemon accepts it.
  if (SetDaemonSocks(address)) {
    {
      std::lock_guard<std::mutex> lock(processMutex);
      exitSocksAddress = address;
    }
    GatewayLog("country exit up (" + binary + ", socks=" + address + ")");
    result.Success(EncodableValue(true));
    return;
  }
  GatewayLog("setExit: failed to set daemon socks=" + address);
  // In this case exitSocksAddress keeps its earlier value, while exitProcess already holds the new
  // client.
  result.Error("EXIT_SOCKS_FAILED", "Could not attach daemon to country client");
}

void HomeGatewayManager::ClearExit() {
  // The daemon is told to drop its SOCKS address only while it runs; an empty address is sent.
  if (running) SetDaemonSocks("");
  {
    std::lock_guard<std::mutex> lock(processMutex);
    KillProcess(exitProcess);
    exitSocksAddress.clear();
  }
  const std::string folder = GetProgramDataDirectory();
  // Both extensions are removed, since which one the last SetExit wrote is not kept.
  DeleteFileQuietly(folder + "\\kelgw_exit.json");
  DeleteFileQuietly(folder + "\\kelgw_exit.yaml");
  GatewayLog("country exit cleared");
}
