// sing-box run -c CONFIG -D DIR: KELVOR's only way of starting sing-box.
// The fake reads CONFIG as it was at its start, prints what the
// configuration's "kelvor_fake" words ask for and runs until it is ended, or
// ends by itself when they (or the scenario's die-after) say so. Started
// bare it is an engine with nothing to read (orphan copies).
#include <windows.h>

#include <algorithm>

#include "engine_runtime.h"
#include "singbox_behaviour.h"

namespace kelvor::fakes {
namespace {

constexpr DWORD kPiecePauseMs = 5;

void PrintPattern(std::uint64_t bytes, std::uint64_t piece) {
  const std::string text = SingBoxOutputPattern(bytes);
  for (std::size_t at = 0; at < text.size(); at += piece) {
    WriteOut(std::string_view(text).substr(at, static_cast<std::size_t>(piece)));
    Sleep(kPiecePauseMs);
  }
}

// A bare copy of this program holding our standard output and error: the
// pipe then stays open after we end.
void StartOutputHolder() {
  wchar_t path[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, path, MAX_PATH) == 0) return;
  std::wstring command_line = L"\"" + std::wstring(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION info{};
  if (CreateProcessW(path, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                     &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

// Milliseconds since this process was created: "exit-after" counts from
// the launch, as KELVOR's start-up window does, not from our own start.
std::uint32_t MsSinceCreation() {
  FILETIME created{}, exited{}, kernel{}, user{}, now{};
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  GetSystemTimeAsFileTime(&now);
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  const std::uint64_t a = ticks(created), b = ticks(now);
  return b > a ? static_cast<std::uint32_t>((b - a) / 10000) : 0;
}

}  // namespace

int RunSingBox(FakeRun& run) {
  if (run.args.empty()) return RunEngine(run);
  const std::vector<std::string>& args = run.args;
  if (args.size() != 5 || args[0] != "run" || args[1] != "-c" || args[3] != "-D" || args[2].empty() ||
      args[4].empty()) {
    WriteErr("FATAL[0000] kelvor fake sing-box: expected \"run -c CONFIG -D DIR\"\r\n");
    return 1;
  }
  const std::optional<std::string> text = EngineConfigText(run, args[2]);
  if (!text) {
    WriteErr("FATAL[0000] read config at " + args[2] + ": open " + args[2] +
             ": The system cannot find the file specified.\r\n");
    return 1;
  }
  std::string error;
  const std::optional<SingBoxBehaviour> behaviour = ParseSingBoxBehaviour(*text, error);
  if (!behaviour) {
    WriteErr("FATAL[0000] decode config at " + args[2] + ": " + error + "\r\n");
    return 1;
  }
  if (behaviour->exit_after_ms) {
    run.knobs.die_after_ms = *behaviour->exit_after_ms - std::min(*behaviour->exit_after_ms, MsSinceCreation());
    run.knobs.die_code = behaviour->exit_code;
  }
  if (behaviour->hold_output) StartOutputHolder();
  EngineRuntime engine(run);
  PrintPattern(behaviour->output_bytes, behaviour->output_piece);
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
