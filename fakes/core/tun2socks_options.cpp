/*
 * Reads the fake tun2socks's flags into device, proxy and loglevel, and derives what the rest of
 * the fake needs from them. AdapterOfDevice gives the adapter name, IsTun2socksLogLevel checks a
 * level, and Tun2socksReadyLine gives the stack-up line for the parsed options.
 */
#include "tun2socks_options.h"

namespace kelvor::fakes {

Tun2socksOptions ParseTun2socksArguments(const std::vector<std::string>& args) {
  Tun2socksOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // A lone "-" or any word without a dash ends flag parsing, so later arguments are never read
    // as flags.
    if (arg.size() < 2 || arg.front() != '-') break;  // flags end at the first operand
    arg.remove_prefix(arg.substr(0, 2) == "--" ? 2 : 1);
    std::string name;
    std::optional<std::string> value;
    std::size_t equals = arg.find('=');
    if (equals != std::string_view::npos) {
      name = std::string(arg.substr(0, equals));
      value = std::string(arg.substr(equals + 1));
    } else {
      name = std::string(arg);
      // Every flag but the two switches takes the next argument.
      bool is_switch = name == "version" || name == "tcp-auto-tuning";
      // A value-taking flag given last, with nothing after it, has no value and is skipped.
      // Repeated flags overwrite, so the last one wins.
      if (!is_switch && i + 1 < args.size()) value = args[++i];
    }
    if (!value) continue;
    if (name == "device") options.device = *value;
    if (name == "proxy") options.proxy = *value;
    if (name == "loglevel") options.loglevel = *value;
  }
  return options;
}

std::optional<std::string> AdapterOfDevice(std::string_view device) {
  std::size_t scheme = device.find("://");
  std::string_view name = device;
  if (scheme != std::string_view::npos) {
    if (device.substr(0, scheme) != "tun") return std::nullopt;
    name = device.substr(scheme + 3);
  }
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

bool IsTun2socksLogLevel(std::string_view level) {
  for (std::string_view known : {"debug", "info", "warn", "warning", "error", "silent"}) {
    if (level == known) return true;
  }
  return false;
}

std::string Tun2socksReadyLine(const Tun2socksOptions& options) {
  if (options.loglevel != "debug" && options.loglevel != "info") return {};
  // A missing device or proxy prints as empty on its side of the arrow.
  return "INFO\t[STACK] " + options.device.value_or("") + " <-> " + options.proxy.value_or("") + "\n";
}

}  // namespace kelvor::fakes
