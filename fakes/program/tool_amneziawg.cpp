// amneziawg.exe: installs a tunnel file as a real service of the service
// manager, whose program is this fake in its service mode, and removes it
// again. The installed tunnel's interface is a world value that awg.exe
// reads.
#include <windows.h>

#include <filesystem>

#include "fake_run.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

constexpr char kInstall[] = "/installtunnelservice";
constexpr char kUninstall[] = "/uninstalltunnelservice";
constexpr char kServiceMode[] = "/tunnelservice";
constexpr char kRemoveLater[] = "/removeservicelater";
// How long Uninstall waits for the service to report that it has stopped, in milliseconds.
constexpr DWORD kStopWaitMs = 5000;

// Closes its handle when it leaves scope. It cannot be copied, so each handle is closed once.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  SC_HANDLE handle_;
};

std::wstring ServiceNameOf(const std::string& tunnel) {
  // For example, the tunnel "wg0" gives the service name made of this prefix followed by "wg0".
  return L"AmneziaWGTunnel$" + Utf8ToWide(tunnel);
}

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  // The buffer is cut to the length that GetModuleFileNameW returns.
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

int Fail(const std::string& text) {
  // The message goes to standard error with a CRLF ending, and the tool exits with 1.
  WriteErr(text + "\r\n");
  return 1;
}

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_SERVICE_EXISTS: return "The specified service already exists.";
    case ERROR_SERVICE_MARKED_FOR_DELETE: return "The specified service has been marked for deletion.";
    // Codes not listed print their number, so 1060 gives "Error 1060.".
    default: return "Error " + std::to_string(error) + ".";
  }
}

std::optional<std::uint32_t> KnobMs(const FakeRun& run, std::string_view name) {
  std::optional<std::uint32_t> value;
  for (const ScenarioKnob& knob : run.knobs.applied) {
    // When the knob is applied more than once, the last one wins. std::stoul throws on text that
    // does not start with a number.
    if (knob.name == name && !knob.args.empty()) value = std::stoul(knob.args[0]);
  }
  return value;
}

int Install(FakeRun& run, const std::string& file) {
  std::error_code error;
  const std::filesystem::path path(Utf8ToWide(file));
  if (!std::filesystem::is_regular_file(path, error)) return Fail("Unable to open " + file);
  // The tunnel is named by the file's stem, so "C:\t\wg0.conf" installs the tunnel "wg0".
  const std::string tunnel = WideToUtf8(path.stem().wstring());
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return Fail(ErrorText(GetLastError()));
  // The service command is this program, quoted, followed by the service-mode flag and the quoted
  // tunnel file, so the service manager starts it again and IsTunnelServiceRun sends that start to
  // RunTunnelService.
  const std::wstring binary = L"\"" + OwnPath() + L"\" " + Utf8ToWide(kServiceMode) + L" \"" +
                              path.wstring() + L"\"";
  const std::wstring name = ServiceNameOf(tunnel);
  ScHandle service(CreateServiceW(manager.get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  if (!service) return Fail(ErrorText(GetLastError()));
  if (!StartServiceW(service.get(), 0, nullptr)) {
    // The error is saved first because DeleteService sets its own last error.
    const DWORD start_error = GetLastError();
    // A service that would not start is deleted again, so a later install does not fail with
    // "already exists".
    DeleteService(service.get());
    return Fail(ErrorText(start_error));
  }
  // The value is stored as "name tick", for example "wg0 123456". awg.exe parses it and measures
  // its up-delay from that tick.
  WriteWorldValue(run.world, "wg-interface", tunnel + " " + std::to_string(GetTickCount64()));
  return 0;
}

void WaitStopped(SC_HANDLE service) {
  // The service state is polled every 50 ms for at most kStopWaitMs. The loop also ends when a
  // status query fails. Nothing is returned, so Uninstall carries on even if the service is still
  // running.
  const ULONGLONG deadline = GetTickCount64() + kStopWaitMs;
  SERVICE_STATUS status{};
  while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
         GetTickCount64() < deadline) {
    Sleep(50);
  }
}

bool DeleteNamedService(const std::wstring& name) {
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return false;
  // Only DELETE access is asked for, which is all that DeleteService needs.
  ScHandle service(OpenServiceW(manager.get(), name.c_str(), DELETE));
  return service && DeleteService(service.get());
}

// The removal a moment later, from a helper that outlives this run.
bool RemoveLater(const std::string& tunnel, std::uint32_t delay_ms) {
  // The helper's command is "<this program> /removeservicelater NAME DELAY". RunTunnelService
  // reads NAME from args[1] and DELAY from args[2].
  std::wstring command = L"\"" + OwnPath() + L"\" " + Utf8ToWide(kRemoveLater) + L" " +
                         Utf8ToWide(tunnel) + L" " + std::to_wstring(delay_ms);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // With this flag and zeroed handle fields, the helper starts with null standard handles;
  // DETACHED_PROCESS also gives it no console.
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                      nullptr, &startup, &info)) {
    return false;
  }
  // Both handles are closed at once. This run never waits for the helper.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

int Uninstall(FakeRun& run, const std::string& tunnel) {
  const std::wstring name = ServiceNameOf(tunnel);
  ScHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!manager) return Fail(ErrorText(GetLastError()));
  ScHandle service(OpenServiceW(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
  // A tunnel that is not installed still has its interface value cleared, and the result is
  // success.
  if (!service) {
    // Nothing installed: nothing to do.
    RemoveWorldValue(run.world, "wg-interface");
    return 0;
  }
  SERVICE_STATUS status{};
  // The result of the stop request is ignored; WaitStopped then polls the actual state.
  ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
  WaitStopped(service.get());
  RemoveWorldValue(run.world, "wg-interface");
  // With "remove-after", the service is stopped and its interface is gone, but the service entry
  // stays until the helper's delay has passed.
  if (std::optional<std::uint32_t> delay = KnobMs(run, "remove-after")) {
    return RemoveLater(tunnel, *delay) ? 0 : Fail("could not start the removal helper");
  }
  if (!DeleteService(service.get())) return Fail(ErrorText(GetLastError()));
  return 0;
}

// The service itself: reports running until told to stop.
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
HANDLE g_stop_event = nullptr;

void Report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // Only a running service accepts stop. While pending and once stopped, no controls are offered.
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  SetServiceStatus(g_status_handle, &status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void*) {
  // Stop and shutdown both report a pending stop and wake ServiceMain. Any other control is
  // answered with NO_ERROR and changes nothing.
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop_event);
  }
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  g_status_handle = RegisterServiceCtrlHandlerExW(L"", OnControl, nullptr);
  // If registration fails, ServiceMain returns without reporting any state.
  if (g_status_handle == nullptr) return;
  Report(SERVICE_RUNNING);
  // Blocks until OnControl sets the stop event.
  WaitForSingleObject(g_stop_event, INFINITE);
  Report(SERVICE_STOPPED);
}

}  // namespace

bool IsTunnelServiceRun(const std::string& tool, const std::vector<std::string>& args) {
  // Only the first argument is checked. A remove-helper run is routed through RunTunnelService as
  // well.
  return tool == "amneziawg" && !args.empty() &&
         (args[0] == kServiceMode || args[0] == kRemoveLater);
}

int RunTunnelService(const std::vector<std::string>& args) {
  if (args[0] == kRemoveLater) {
    // A helper started with fewer than three arguments exits with 1 without deleting anything.
    if (args.size() < 3) return 1;
    Sleep(static_cast<DWORD>(std::stoul(args[2])));
    // The exit code is 0 only if the service was found and deleted.
    return DeleteNamedService(ServiceNameOf(args[1])) ? 0 : 1;
  }
  // The event is manual-reset and is created before the dispatcher starts, so it already exists
  // when ServiceMain waits on it.
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  wchar_t empty_name[] = L"";
  SERVICE_TABLE_ENTRYW table[] = {{empty_name, ServiceMain}, {nullptr, nullptr}};
  // This call blocks until the service stops. It fails when the process was not started by the
  // service manager, and the run then exits with 1.
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}

int RunAmneziawg(FakeRun& run) {
  const bool verb = !run.args.empty() && (run.args[0] == kInstall || run.args[0] == kUninstall);
  // A slow refusal: the scenario's text at once, the exit code later.
  if (verb && run.knobs.die_after_ms) {
    Sleep(*run.knobs.die_after_ms);
    return static_cast<int>(run.knobs.die_code);
  }
  // Exactly two arguments are required. Any other count falls through to RunEngine.
  if (run.args.size() == 2 && run.args[0] == kInstall) return Install(run, run.args[1]);
  if (run.args.size() == 2 && run.args[0] == kUninstall) return Uninstall(run, run.args[1]);
  // Anything else: a bare engine that runs until terminated (process tests,
  // orphan copies).
  return RunEngine(run);
}

}  // namespace kelvor::fakes
