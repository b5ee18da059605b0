// The fake tun2socks's command line, read the way the real one's flag
// package reads it: "-name value", "--name value", "-name=value".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

struct Tun2socksOptions {
  std::optional<std::string> device;   // "tun://KELVOR_HY2"
  std::optional<std::string> proxy;    // "socks5://127.0.0.1:10810"
  std::string loglevel = "info";
};

Tun2socksOptions ParseTun2socksArguments(const std::vector<std::string>& args);

// The Wintun adapter a device names: "tun://NAME" or a bare "NAME".
// Nullopt for another driver or an empty name.
std::optional<std::string> AdapterOfDevice(std::string_view device);

// debug, info, warn, warning, error, silent.
bool IsTun2socksLogLevel(std::string_view level);

// What the real tun2socks prints when its stack is up, at levels that show
// info lines; empty for the quieter levels.
std::string Tun2socksReadyLine(const Tun2socksOptions& options);

}  // namespace kelvor::fakes
