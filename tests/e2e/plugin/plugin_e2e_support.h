// The plug-in's channels as the end-to-end tests call them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvor/basic_message.h"
#include "kelvor/driver.h"

namespace kelvor::e2e::plugin {

inline const std::string kStateChannel = "vpn_plugin_event_channel";
inline const std::string kApiPrefix = "dev.flutter.pigeon.vpn_plugin.IVpnManager.";
inline const std::string kStart = kApiPrefix + "start";
inline const std::string kStop = kApiPrefix + "stop";
inline const std::string kUpdate = kApiPrefix + "updateConfiguration";
inline const std::string kGetState = kApiPrefix + "getCurrentState";
// Registration order: the stream, then the API channels.
inline const std::vector<std::string> kPluginChannels = {kStateChannel, kStart, kStop, kUpdate,
                                                         kGetState};

inline std::vector<uint8_t> B(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

// The state events received since the last call, as text ("0", "2L", or
// what else came).
inline std::vector<std::string> StateEvents(driver::Driver& driver) {
  std::vector<std::string> events;
  for (const driver::Event& event : driver.TakeEvents(kStateChannel)) {
    events.push_back(event.kind == driver::Event::Kind::kSuccess ? driver::FormatWireText(event.value)
                                                                 : "<not a success event>");
  }
  return events;
}

}  // namespace kelvor::e2e::plugin
