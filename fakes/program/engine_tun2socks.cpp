// tun2socks: while it runs, the Wintun adapter named by "-device" exists in
// the world, so the fake netsh finds it. Like the real one it needs
// wintun.dll beside itself to create the adapter.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "engine_runtime.h"
#include "tun2socks_options.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

bool WintunBesideUs() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(path).parent_path() / L"wintun.dll", error);
}

}  // namespace

int RunTun2socks(FakeRun& run) {
  Tun2socksOptions options = ParseTun2socksArguments(run.args);
  if (!IsTun2socksLogLevel(options.loglevel)) {
    WriteErr("unrecognized level: \"" + options.loglevel + "\"\n");
    return 1;
  }
  std::optional<std::string> adapter;
  if (options.device) {
    adapter = AdapterOfDevice(*options.device);
    if (!adapter) {
      WriteErr("FATAL\tparse device: unsupported driver: " + *options.device + "\n");
      return 1;
    }
  }

  EngineRuntime engine(run);
  if (adapter) {
    engine.OnReady([&run, &options, name = *adapter] {
      if (!WintunBesideUs()) {
        WriteErr("FATAL\tcreate device: unable to load library wintun.dll\n");
        return false;
      }
      // The adapter lives as long as this process; a terminated tun2socks
      // leaves a file whose owner is gone, which counts as no adapter.
      AddWorldAdapter(run.world, name, GetCurrentProcessId());
      WriteErr(Tun2socksReadyLine(options));
      return true;
    });
    engine.OnEnd([&run, name = *adapter] { RemoveWorldAdapter(run.world, name); });
  }
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
