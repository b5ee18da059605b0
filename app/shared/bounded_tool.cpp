#include "bounded_tool.h"

#include <chrono>

namespace {

constexpr DWORD kPollMs = 10;
constexpr DWORD kEndWaitMs = 1000;

// Reads what the pipe holds now, without blocking. False once the pipe is
// broken (every writer gone) or fails.
bool DrainAvailable(HANDLE pipe, std::string& output) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[4096];
    DWORD read = 0;
    const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
    if (!ReadFile(pipe, buffer, want, &read, nullptr) || read == 0) return false;
    output.append(buffer, read);
  }
}

bool FeedInput(HANDLE pipe, const std::string& bytes) {
  size_t written_total = 0;
  while (written_total < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(pipe, bytes.data() + written_total,
                   static_cast<DWORD>(bytes.size() - written_total), &written, nullptr)) {
      return false;
    }
    written_total += written;
  }
  return true;
}

}  // namespace

BoundedToolRun RunBoundedTool(ChildLaunch launch, DWORD timeout_ms,
                              const std::optional<std::string>& input) {
  BoundedToolRun run;
  launch.capture_output = true;
  launch.pipe_input = input.has_value();
  DWORD error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
  if (!child) {
    run.launch_error = error;
    return run;
  }
  run.started = true;
  if (input) {
    // Small inputs (keys) fit the pipe's buffer, so this does not wait on
    // the tool; a tool that will not read gets its input end closed anyway.
    FeedInput(child->input.get(), *input);
    child->input.reset();
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  bool pipe_open = true;
  for (;;) {
    if (pipe_open) pipe_open = DrainAvailable(child->output.get(), run.output);
    if (std::chrono::steady_clock::now() >= deadline) {
      run.timed_out = true;
      child->process.Terminate(1);
      child->process.Wait(kEndWaitMs);
      break;
    }
    // With the pipe gone nothing more can arrive: only the end is awaited.
    if (child->process.Wait(pipe_open ? kPollMs : kPollMs * 10)) break;
  }
  if (pipe_open) DrainAvailable(child->output.get(), run.output);
  if (!run.timed_out) run.exit_code = child->process.ExitCode().value_or(1);
  return run;
}
