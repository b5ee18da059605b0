// Running a tool (tapctl, awg, amneziawg, netsh, the gateway daemon's key
// command...) to its end within a time bound. A tool that hangs must not
// hold the platform thread: past the bound it is ended and the run reports
// the time-out. The tool gets no standard input unless it is fed one.
#ifndef KELVOR_APP_SHARED_BOUNDED_TOOL_H_
#define KELVOR_APP_SHARED_BOUNDED_TOOL_H_

#include <windows.h>

#include <optional>
#include <string>

#include "child_process.h"

struct BoundedToolRun {
  bool started = false;
  // The bound passed; the tool was ended and exit_code is not its own.
  bool timed_out = false;
  DWORD exit_code = 0;
  // Standard output and error as they arrived, up to the end or the bound.
  std::string output;
  // The failing call's error code when the tool did not start.
  DWORD launch_error = 0;

  // Started, ended by itself within the bound, with exit code 0.
  bool Succeeded() const { return started && !timed_out && exit_code == 0; }
};

// Starts `launch` hidden with its output captured (and, when `input` is
// given, those bytes on its standard input, which is then closed), reads
// everything it writes, and waits at most `timeout_ms` for it to end. Past
// the bound the tool is terminated and waited for briefly. Output still held
// open by a grandchild after the tool ended is read only as far as it is
// already there.
BoundedToolRun RunBoundedTool(ChildLaunch launch, DWORD timeout_ms,
                              const std::optional<std::string>& input = std::nullopt);

#endif  // KELVOR_APP_SHARED_BOUNDED_TOOL_H_
