// Starting the installed fakes from a test: the install folder found from
// the test binary, an environment that names a records folder and puts the
// fake tools first on PATH, and child processes owned by the test.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "win_util.h"

namespace kelvor::fakes::testing {

// <build>/install, found as ../install from the test binary.
std::filesystem::path InstallFolder();
std::filesystem::path ToolsFolder();

// An empty folder of its own for one test, under the test binary's folder.
std::filesystem::path FreshFolder(std::string_view name);

// This process's environment with PATH = tools;install;PATH and, unless
// `records` is empty, KELVOR_FAKE_RECORDS = records (else unset).
std::wstring FakeEnvironment(const std::filesystem::path& records);

// `"<install>\name.exe"` or `"<tools>\name.exe"`, quoted.
std::wstring QuotedEngine(std::wstring_view name);
std::wstring QuotedTool(std::wstring_view name);

struct Output {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

// Runs to its end with `input` on standard input; nullopt (and the process
// terminated) when it outlives the time-out.
std::optional<Output> RunCaptured(const std::wstring& command_line, const std::wstring& environment,
                                  std::string_view input = {},
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                  const std::filesystem::path& current_directory = {});

// A started process with its standard handles on NUL; terminated by its
// destructor when it still runs.
class Child {
 public:
  Child(const std::wstring& command_line, const std::wstring& environment,
        const std::filesystem::path& current_directory = {});
  ~Child();
  Child(Child&&) = default;
  Child& operator=(Child&&) = default;

  bool Started() const { return static_cast<bool>(process_); }
  DWORD Pid() const { return pid_; }
  HANDLE Handle() const { return process_.Get(); }
  bool Running() const;
  std::optional<DWORD> WaitExit(std::chrono::milliseconds timeout);
  void Terminate(UINT code);

 private:
  UniqueHandle process_;
  DWORD pid_ = 0;
};

// The running test as "Suite.Name", usable as a folder name.
std::string TestName();

// UTC microseconds since 1970, as the records' time stamps.
std::uint64_t NowMicroseconds();

class Winsock {
 public:
  Winsock();
  ~Winsock();
  Winsock(const Winsock&) = delete;
  Winsock& operator=(const Winsock&) = delete;
};

// A real listening socket on 127.0.0.1, on a port the system picks.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t Port() const { return port_; }
  void Close();

 private:
  SOCKET socket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
};

// A port that was free a moment ago.
std::uint16_t FreePort();

bool AcceptsConnections(std::uint16_t port);

// Whether the loopback port can be bound again, that is, no socket listens
// on it any more. A connect is no proof of the opposite: one to a port of
// the ephemeral range can connect to itself.
bool CanBind(std::uint16_t port);

// Keeps polling `condition` until it holds or the time is up.
template <typename Condition>
bool PollUntil(Condition condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(20);
  }
}

}  // namespace kelvor::fakes::testing
