// openvpn --config CONFIG --log LOG --verb N: opens LOG truncated, as the
// real engine does, and writes its start-up lines there (nothing reaches
// LOG's reader through standard output but one line). Once ready (at once,
// or "listen-after MS") it writes what the "handshake" knob says:
//   success           "Initialization Sequence Completed" (the default)
//   alt-success       a state line with "CONNECTED,SUCCESS"
//   auth-failed       "AUTH_FAILED", and it keeps running
//   auth-failed-exit  "AUTH_FAILED" and its exit lines, then it ends with 1
//   both              the success marker and "AUTH_FAILED" in one write
//   silent            nothing more
// Without a profile it can read it is a bare engine.
#include <windows.h>

#include <optional>
#include <string>

#include "engine_runtime.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

std::string OptionValue(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == option) return args[i + 1];
  }
  return {};
}

std::string HandshakeMode(const RunKnobs& knobs) {
  std::string mode = "success";
  for (const ScenarioKnob& knob : knobs.applied) {
    if (knob.name == "handshake" && !knob.args.empty()) mode = knob.args.front();
  }
  return mode;
}

// The first "remote" host of the profile, for the log's lines.
std::string RemoteHost(const std::string& profile) {
  std::size_t at = profile.rfind("remote ", 0) == 0 ? 0 : profile.find("\nremote ");
  if (at == std::string::npos) return "(none)";
  if (profile[at] == '\n') ++at;
  const std::size_t begin = at + 7;
  const std::size_t end = profile.find_first_of(" \t\r\n", begin);
  std::string host = profile.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (host.size() > 1 && host.front() == '"' && host.back() == '"') host = host.substr(1, host.size() - 2);
  return host;
}

class LogFile {
 public:
  explicit LogFile(const std::string& path)
      : handle_(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~LogFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  // One write, as the engine's log writes one buffer.
  void Write(const std::string& text) const {
    DWORD written = 0;
    if (ok()) WriteFile(handle_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

 private:
  HANDLE handle_;
};

}  // namespace

int RunOpenVpn(FakeRun& run) {
  const std::string config = OptionValue(run.args, "--config");
  const std::string log_path = OptionValue(run.args, "--log");
  // Started bare, or with a name that is no file (process tests, orphan
  // copies): an engine with nothing to read.
  if (config.empty()) return RunEngine(run);
  std::optional<std::string> profile = EngineConfigText(run, config);
  if (!profile) return RunEngine(run);
  std::optional<LogFile> log;
  if (!log_path.empty()) {
    log.emplace(log_path);
    if (!log->ok()) {
      WriteErr("Options error: --log fails with '" + log_path + "': No such file or directory\r\n");
      return 1;
    }
  }
  const auto write = [&log](const std::string& text) {
    if (log) {
      log->Write(text);
    } else {
      WriteOut(text);
    }
  };
  WriteOut("kelvor_fake openvpn: logging to " + (log_path.empty() ? std::string("stdout") : log_path) + "\r\n");
  const std::string host = RemoteHost(*profile);
  write("OpenVPN 2.6.12 [kelvor fake] x86_64-w64-mingw32 [SSL (OpenSSL)]\r\n"
        "TCP/UDP: Preserving recently used remote address: [AF_INET]" + host + ":1194\r\n"
        "UDPv4 link remote: [AF_INET]" + host + ":1194\r\n");

  const std::string mode = HandshakeMode(run.knobs);
  EngineRuntime engine(run);
  bool exit_now = false;
  engine.OnReady([&] {
    if (mode == "success") {
      write("open_tun: wintun adapter \"KELVOR-OpenVPN\"\r\nInitialization Sequence Completed\r\n");
    } else if (mode == "alt-success") {
      write(">STATE:1734422400,CONNECTED,SUCCESS,10.8.0.6," + host + ",1194,,\r\n");
    } else if (mode == "auth-failed") {
      write("AUTH: Received control message: AUTH_FAILED\r\n");
    } else if (mode == "auth-failed-exit") {
      write("AUTH: Received control message: AUTH_FAILED\r\n"
            "SIGTERM[soft,auth-failure] received, process exiting\r\n");
      exit_now = true;
    } else if (mode == "both") {
      write("Initialization Sequence Completed\r\nAUTH: Received control message: AUTH_FAILED\r\n");
    }
    return !exit_now;
  });
  return static_cast<int>(engine.Run());
}

}  // namespace kelvor::fakes
