// While a TrustTunnel run is up, every other connected interface gets
// metric 9000 so the engine's tunnel wins; the internet interface, loopback
// and tunnels keep theirs. The saved metrics are put back afterwards.
#ifndef KELVOR_PLUGIN_INTERFACE_METRICS_H_
#define KELVOR_PLUGIN_INTERFACE_METRICS_H_

#include <winsock2.h>
#include <ws2ipdef.h>
#include <windows.h>
#include <iphlpapi.h>

#include <functional>
#include <string>
#include <vector>

namespace vpn_plugin {

struct SavedMetric {
  NET_LUID luid;
  ULONG metric;
  bool use_automatic_metric;
};

inline constexpr ULONG kDeprioritizedMetric = 9000;

class InterfaceMetrics {
 public:
  // `log` writes one console line (without the prefix).
  explicit InterfaceMetrics(std::function<void(const std::string&)> log) : log(std::move(log)) {}

  // Restores first, so no interface is saved twice.
  void DeprioritizeOtherInterfaces();
  // Writes the saved values back; an interface that is gone is passed over
  // but still counted.
  void RestoreInterfaceMetrics();

  const std::vector<SavedMetric>& saved_metrics() const { return saved; }

 private:
  std::function<void(const std::string&)> log;
  std::vector<SavedMetric> saved;
};

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_INTERFACE_METRICS_H_
