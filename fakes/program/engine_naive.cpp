// naive CONFIG: reads the JSON configuration named by its one argument and
// listens on its "listen" addresses until terminated. Like the real engine
// it writes its log to standard error and ends with 1 on a configuration it
// cannot use or a port it cannot bind.
#include "engine_runtime.h"
#include "naive_config.h"

namespace kelvor::fakes {

int RunNaive(FakeRun& run) {
  // Started bare, or with a name that is no file (process tests, orphan
  // copies): an engine with nothing to read.
  if (run.args.empty()) return RunEngine(run);
  std::optional<std::string> text = EngineConfigText(run, run.args.front());
  if (!text) return RunEngine(run);
  std::string error;
  std::optional<NaiveConfig> config = ParseNaiveConfig(*text, error);
  if (!config) {
    WriteErr("[naive] ERROR: Invalid config: " + error + "\n");
    return 1;
  }

  EngineRuntime engine(run);
  WriteErr(std::string("[naive] INFO: ") + (config->proxy.empty() ? "No proxy, direct" : "Proxy configured") +
           "\n");
  for (const NaiveListener& listener : config->listen) engine.AddListener(listener.port, {}, true);
  engine.OnReady([&config] {
    for (const NaiveListener& listener : config->listen) {
      WriteErr("[naive] INFO: Listening on " + listener.scheme + "://" + listener.host + ":" +
               std::to_string(listener.port) + "\n");
    }
    return true;
  });
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
