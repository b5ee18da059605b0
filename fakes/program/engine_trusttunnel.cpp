// trusttunnel_client --config "CONFIG": KELVOR's only way of starting the
// TrustTunnel engine. The fake reads CONFIG as it was at its start (the
// record keeps its bytes, since KELVOR deletes the file), prints its banner
// and the connect marker as the configuration's wish line says, and runs
// until it is ended or ends by itself. Started otherwise it is a bare engine.
#include <windows.h>

#include <algorithm>

#include "engine_runtime.h"
#include "trusttunnel_behaviour.h"

namespace kelvor::fakes {
namespace {

// Long enough for the two writes of a split marker to reach the reader as
// two reads.
constexpr DWORD kSplitPauseMs = 300;

}  // namespace

int RunTrustTunnel(FakeRun& run) {
  if (run.args.size() != 2 || run.args[0] != "--config") return RunEngine(run);
  const std::optional<std::string> text = EngineConfigText(run, run.args[1]);
  if (!text) {
    WriteErr("ERROR failed to read config " + run.args[1] + "\r\n");
    return 1;
  }
  std::string error;
  const std::optional<TrustTunnelBehaviour> behaviour = ParseTrustTunnelBehaviour(*text, error);
  if (!behaviour) {
    WriteErr("ERROR " + error + "\r\n");
    return 1;
  }
  if (behaviour->exit_at_once) return static_cast<int>(*behaviour->exit_at_once);
  WriteOut(kTrustTunnelBanner);
  if (!behaviour->silent) {
    Sleep(behaviour->marker_after_ms);
    const std::string write = TrustTunnelMarkerWrite(*behaviour);
    const std::size_t cut = std::min(behaviour->split_at.value_or(write.size()), write.size());
    // A NUL goes out as the byte it is.
    WriteOut(std::string_view(write).substr(0, cut));
    if (cut < write.size()) {
      Sleep(kSplitPauseMs);
      WriteOut(std::string_view(write).substr(cut));
    }
  }
  if (behaviour->exit_after_ms) {
    Sleep(*behaviour->exit_after_ms);
    return static_cast<int>(behaviour->exit_after_code);
  }
  EngineRuntime engine(run);
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
