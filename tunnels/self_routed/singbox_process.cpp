// The working parts of one launch: the hidden child, its output reader and
// the monitor that turns the child's life into status events.
#include <io.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "console_line.h"
#include "singbox_engine_wait.h"
#include "singbox_command_line.h"
#include "singbox_manager.h"
#include "singbox_output_tail.h"
#include "singbox_pauses.h"
#include "status_event.h"
#include "steady_clock_ns.h"

namespace {

constexpr DWORD kReadChunkBytes = 1023;
// Once told to finish, the reader still takes this many chunks that are
// already in the pipe, and no more: a descendant that keeps writing must not
// hold the teardown.
constexpr int kDrainChunksAfterStop = 64;

// The engine's bytes as they come, past the C runtime's text mode, which
// would make each CR LF of sing-box's output CR CR LF.
void EchoToStdout(const std::string& echo) {
  std::fflush(stdout);
  const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)));
  size_t done = 0;
  while (done < echo.size()) {
    DWORD written = 0;
    if (!WriteFile(out, echo.data() + done, static_cast<DWORD>(echo.size() - done), &written, nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace

bool SingBoxManager::LaunchProcess() {
  ChildLaunch launch = ChildLaunch::FromUtf8(
      engine_exe, SingBoxCommandLine(engine_exe, config_path, data_dir), exe_dir);
  launch.capture_output = true;
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return false;
  DWORD error = 0;
  std::optional<LaunchedChild> child = LaunchHiddenChild(launch, &error);
  if (!child) {
    WriteConsoleLine(stderr, "KELVOR sing-box: CreateProcess failed err=" + std::to_string(error));
    return false;
  }
  const DWORD pid = child->process.pid();
  engine_process = std::move(child->process);
  engine_output = std::move(child->output);
  reader_stop = std::move(stop);
  WriteConsoleLine(stdout, "KELVOR sing-box: launched pid=" + std::to_string(pid));
  return true;
}

void SingBoxManager::ReadProcessOutput(HANDLE pipe, HANDLE stop) {
  // Only what is already in the pipe is read, so the thread never blocks in
  // a read that no teardown could end.
  char buffer[kReadChunkBytes];
  int drained_after_stop = 0;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return;
    if (available == 0) {
      if (WaitForSingleObject(stop, kSingBoxReaderPollMs) == WAIT_OBJECT_0) return;
      continue;
    }
    if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0 && ++drained_after_stop > kDrainChunksAfterStop) return;
    DWORD read = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, kReadChunkBytes), &read, nullptr) || read == 0) {
      return;
    }
    const std::string_view chunk(buffer, read);
    EchoToStdout(OutputEcho(chunk));
    std::lock_guard<std::mutex> lock(log_mutex);
    AppendToOutputTail(log_text, chunk);
  }
}

void SingBoxManager::ReportEngineEnded(const char* why) {
  WriteConsoleLine(stderr, std::string("KELVOR sing-box: ") + why);
  connected = false;
  // sing-box has read it; the credentials need not stay on disk.
  DeleteConfig();
  SendStatus(kStatusDisconnected, kElapsedZero, 0, 0, 0, 0);
}

void SingBoxManager::MonitorProcess(uint64_t generation) {
  SendStatus(kStatusConnecting, kElapsedZero, 0, 0, 0, 0);
  const HANDLE process = engine_process.handle();
  for (uint32_t waited = 0;;) {
    if (session_counter != generation) return;
    if (EngineEnded(process, kSingBoxStartupStepMs)) {
      ReportEngineEnded("exited during startup");
      return;
    }
    waited += kSingBoxStartupStepMs;
    if (waited >= kSingBoxStartupWindowMs) break;
  }
  if (session_counter != generation) return;
  connected = true;
  connected_at = SteadyNowNs();
  ticking = true;
  SendStatus(kStatusConnected, kElapsedZero, 0, 0, 0, 0);

  while (ticking && session_counter == generation) {
    if (EngineEnded(process, kSingBoxTickMs)) {
      ReportEngineEnded("process exited unexpectedly");
      return;
    }
    if (!ticking || session_counter != generation) return;
    const std::chrono::seconds elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::nanoseconds(SteadyNowNs() - connected_at));
    SendStatus(kStatusConnected, FormatElapsed(elapsed), 0, 0, 0, 0);
  }
}
