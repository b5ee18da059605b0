// The multi-call fake: acts as the tool or engine its own file name says.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <system_error>

#include "fake_run.h"
#include "record_format.h"
#include "record_writer.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

// One row of the dispatch table. The engine flag decides whether existing-file arguments are
// published as configuration copies with the record.
struct ToolEntry {
  std::string_view name;
  int (*main)(FakeRun&);
  bool engine;
};

// FindTool scans this in order and takes the first exact match, so names must be lower case
// without ".exe", as OwnToolName produces them.
constexpr ToolEntry kTools[] = {
    {"findstr", RunFindstr, false},
    {"netstat", RunNetstat, false},
    {"route", RunRoute, false},
    {"ipconfig", RunIpconfig, false},
    {"netsh", RunNetsh, false},
    {"powershell", RunQuietTool, false},
    {"pnputil", RunQuietTool, false},
    {"hysteria2", RunHysteria2, true},
    {"naive", RunNaive, true},
    {"tun2socks", RunTun2socks, true},
    {"openvpn", RunOpenVpn, true},
    {"tapctl", RunTapctl, true},
    {"sing-box", RunSingBox, true},
    {"amneziawg", RunAmneziawg, true},
    {"awg", RunAwg, true},
    {"trusttunnel_client", RunTrustTunnel, true},
    {"kelgw-gateway", RunGateway, true},
    {"xray", RunEngine, true},
};

// Any name not in the table records itself and exits 0. It is not an engine, so no configuration
// copies are attached.
constexpr ToolEntry kUnknownTool = {"", RunQuietTool, false};

const ToolEntry& FindTool(std::string_view name) {
  for (const ToolEntry& entry : kTools) {
    if (entry.name == name) return entry;
  }
  return kUnknownTool;
}

// For example, "...\Sing-Box.EXE" gives the filename "Sing-Box.EXE". Its last four characters,
// lowered, equal ".exe", so they are cut, and the remaining "Sing-Box" is lowered to "sing-box". A
// name of four characters or fewer keeps any suffix.
std::string OwnToolName() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  std::wstring stem = std::filesystem::path(path).filename().wstring();
  if (stem.size() > 4) {
    std::wstring suffix = stem.substr(stem.size() - 4);
    CharLowerBuffW(suffix.data(), 4);
    if (suffix == L".exe") stem.resize(stem.size() - 4);
  }
  CharLowerBuffW(stem.data(), static_cast<DWORD>(stem.size()));
  return WideToUtf8(stem);
}

// Element 0 is the program name, which FakeMain drops. If parsing fails the list is empty, so
// every tool then runs with no arguments.
std::vector<std::string> Arguments() {
  std::vector<std::string> argv;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return argv;
  for (int i = 0; i < count; ++i) argv.push_back(WideToUtf8(list[i]));
  LocalFree(list);
  return argv;
}

// Asks ntdll for the basic process information (class 0) and reads its parent field. Returns 0
// when ntdll, the function or the query fails, so a parent pid of 0 in the record means unknown.
std::uint32_t ParentProcessId() {
  struct BasicInformation {
    LONG exit_status;
    void* peb;
    ULONG_PTR affinity;
    LONG base_priority;
    ULONG_PTR unique_process_id;
    ULONG_PTR parent_process_id;
  };
  using Query = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto query = ntdll ? reinterpret_cast<Query>(
                           reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryInformationProcess")))
                     : nullptr;
  if (query == nullptr) return 0;
  BasicInformation info{};
  ULONG size = 0;
  if (query(GetCurrentProcess(), 0, &info, sizeof info, &size) != 0) return 0;
  return static_cast<std::uint32_t>(info.parent_process_id);
}

// FILETIME counts 100 ns ticks since 1601. Subtracting the 1970 offset and dividing by 10 gives
// Unix microseconds: exactly 116444736000000000 ticks gives 0.
std::uint64_t NowMicroseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;
  return (ticks - kUnixEpochTicks) / 10;
}

// A length that is not below the buffer size is kept as an empty string rather than a truncated
// path.
std::string CurrentDirectory() {
  std::wstring dir(32768, L'\0');
  DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), dir.data());
  dir.resize(length < dir.size() ? length : 0);
  return WideToUtf8(dir);
}

// Uses the error_code overload, so a missing or unreadable path yields false instead of throwing.
bool IsExistingFile(const std::string& text) {
  if (text.empty()) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(Utf8ToWide(text)), error);
}

// The files an engine was given: every argument naming an existing file,
// also as the value of "--option=file".
std::vector<std::string> ConfigArguments(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  for (const std::string& arg : args) {
    if (IsExistingFile(arg)) {
      files.push_back(arg);
      continue;
    }
    // Only the text after the first '=' is tried: "--config=a=b.json" checks "a=b.json".
    std::size_t equals = arg.find('=');
    if (equals != std::string::npos && IsExistingFile(arg.substr(equals + 1))) {
      files.push_back(arg.substr(equals + 1));
    }
  }
  return files;
}

std::filesystem::path DefaultWorld() {
  // Without a records folder (the demo) the fakes still share adapters.
  wchar_t temp[MAX_PATH + 1] = {};
  // If the temp path cannot be read (length 0), the world folder sits under the current directory.
  DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  std::filesystem::path base = length > 0 ? std::filesystem::path(temp) : std::filesystem::path(L".");
  return base / L"kelvor-fake-world";
}

}  // namespace

void WriteOut(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteErr(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Does nothing when no records folder was given, since the record and writer are then both null.
void FakeRun::AttachConfig(const std::string& file) {
  if (writer != nullptr && record != nullptr) writer->AddConfig(*record, file);
}

int RunQuietTool(FakeRun&) { return 0; }

int FakeMain() {
  // Our own CR LF, not the runtime's LF translation.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  std::vector<std::string> argv = Arguments();
  FakeRun run;
  run.tool = OwnToolName();
  run.command_line = WideToUtf8(GetCommandLineW());
  if (argv.size() > 1) run.args.assign(argv.begin() + 1, argv.end());
  const ToolEntry& entry = FindTool(run.tool);
  // Checked before a record is built, so service-manager runs neither record nor read the
  // scenario.
  if (IsTunnelServiceRun(run.tool, run.args)) return RunTunnelService(run.args);

  FakeRecord record;
  record.tool = run.tool;
  record.pid = GetCurrentProcessId();
  record.parent_pid = ParentProcessId();
  record.time_us = NowMicroseconds();
  record.command_line = run.command_line;
  record.argv = argv;
  record.current_directory = CurrentDirectory();

  std::optional<std::string> records = EnvironmentVariable(L"KELVOR_FAKE_RECORDS");
  std::optional<RecordWriter> writer;
  Scenario scenario;
  // An empty KELVOR_FAKE_RECORDS counts as unset.
  if (records && !records->empty()) {
    std::filesystem::path folder(Utf8ToWide(*records));
    writer.emplace(folder);
    if (std::optional<std::string> text = ReadWholeFile(folder / kScenarioFileName)) {
      scenario = ParseScenario(*text);
    }
    run.world = WorldFolder(folder);
    // Published before any knob or tool runs, so a hanging or terminated run still leaves its
    // record. Configuration copies are taken now, before the launcher may delete the files.
    writer->Publish(record, entry.engine ? ConfigArguments(run.args) : std::vector<std::string>{});
    run.record = &record;
    run.writer = &*writer;
  } else {
    run.world = DefaultWorld();
  }

  for (const std::string& error : scenario.errors) {
    WriteErr("kelvor_fake: " + std::string(kScenarioFileName) + " " + error + "\r\n");
  }
  run.knobs = SelectKnobs(scenario, run.tool, run.command_line);
  WriteOut(run.knobs.out);
  WriteErr(run.knobs.err);

  for (const ScenarioKnob& knob : run.knobs.applied) {
    // "sleep MS": a tool that takes its time before it answers.
    if (knob.name == "sleep") Sleep(static_cast<DWORD>(std::stoul(knob.args[0])));
  }
  std::int64_t code = 0;
  // kExit returns the scenario's code without running the tool. kHang never returns, so only
  // termination ends it and the record is never amended. kNone runs the tool's entry point.
  switch (run.knobs.ending) {
    case RunEnding::kExit:
      code = run.knobs.exit_code;
      break;
    case RunEnding::kHang:
      for (;;) Sleep(INFINITE);
    case RunEnding::kNone:
      code = entry.main(run);
      break;
  }
  if (writer) {
    // As the parent sees it through GetExitCodeProcess, read as signed.
    record.exit_code = static_cast<std::int32_t>(static_cast<std::uint32_t>(code));
    writer->Amend(record);
  }
  return static_cast<int>(static_cast<std::uint32_t>(code));
}

}  // namespace kelvor::fakes

int main() { return kelvor::fakes::FakeMain(); }
