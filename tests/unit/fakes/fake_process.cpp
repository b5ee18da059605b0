/*
 * Lets a test start the installed fakes and watch what they do. Paths are found relative to the
 * running test binary. FakeEnvironment copies this process's environment into a Unicode block with
 * the fake folders first on PATH. RunCaptured or Child then start a command line with that block.
 * RunCaptured joins the child to three anonymous pipes: one thread feeds standard input while two
 * PipeReader threads drain standard output and standard error, under a time-out. The socket
 * helpers work on loopback TCP sockets, and socket calls need Winsock started, which a Winsock
 * object does.
 */
#include "fake_process.h"

#include <gtest/gtest.h>

#include <map>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvor::fakes::testing {
namespace {

std::filesystem::path TestBinaryFolder() {
  // 32768 wide characters covers the longest extended-length path; GetModuleFileNameW returns how
  // many characters it copied, so the resize cuts off the unused zeros.
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return std::filesystem::path(path).parent_path();
}

std::wstring Upper(std::wstring text) {
  // Folds variable names so that PATH and Path land on one map key, because Windows treats
  // environment names without regard to case.
  CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// CreateProcessW may write into its command-line buffer, so it gets a writable, zero-terminated
// copy instead of the string's own data.
std::vector<wchar_t> Writable(const std::wstring& text) {
  std::vector<wchar_t> buffer(text.begin(), text.end());
  buffer.push_back(L'\0');
  return buffer;
}

// Reads a pipe to its end on a thread owned by the caller.
class PipeReader {
 public:
  // The thread starts inside the initializer list and at once uses pipe_ and text_. They are
  // declared before thread_ because members are built in declaration order, so both exist before
  // the lambda runs.
  explicit PipeReader(UniqueHandle pipe)
      : pipe_(std::move(pipe)), thread_([this] {
          char buffer[4096];
          DWORD read = 0;
          // The loop ends when ReadFile fails, which is how an anonymous pipe reports that every
          // write end is closed, or when a read returns zero bytes.
          while (ReadFile(pipe_.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
            text_.append(buffer, read);
          }
        }) {}
  ~PipeReader() { Join(); }
  // Joins before moving text_ out, so the caller gets the whole stream and no thread is still
  // appending to it.
  std::string Take() {
    Join();
    return std::move(text_);
  }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  UniqueHandle pipe_;
  std::string text_;
  std::thread thread_;
};

// Both handles stay empty when CreatePipe fails, so a caller can test whichever end it keeps or
// hands on.
struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

// The child's end inheritable, ours not.
Pipe MakePipe(bool child_reads) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe pipe;
  if (!CreatePipe(&read, &write, &attributes, 0)) return pipe;
  pipe.read.Reset(read);
  pipe.write.Reset(write);
  // With child_reads the child gets the read end, so this process keeps the write end and it loses
  // inheritance; otherwise the read end is ours. A copy of our end inherited by the child would
  // keep the pipe open after we close ours.
  SetHandleInformation(child_reads ? write : read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

}  // namespace

std::filesystem::path InstallFolder() {
  // lexically_normal folds the ".." without touching the disk, so a binary in <build>\bin yields
  // <build>\install.
  return (TestBinaryFolder() / L".." / L"install").lexically_normal();
}

std::filesystem::path ToolsFolder() { return InstallFolder() / L"tools"; }

std::filesystem::path FreshFolder(std::string_view name) {
  std::filesystem::path folder = TestBinaryFolder() / L"fakes-test-folders" / Utf8ToWide(name);
  std::error_code error;
  // Errors land in error and are not looked at: remove_all on a folder that does not exist is not
  // a failure, and the caller gets the path either way.
  std::filesystem::remove_all(folder, error);
  std::filesystem::create_directories(folder, error);
  return folder;
}

std::wstring FakeEnvironment(const std::filesystem::path& records) {
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables;  // upper name -> name, value
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block is a run of zero-terminated strings that ends with an empty one, so the loop stops
    // at the double zero.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      std::wstring text(entry);
      std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with "="
      if (equals == std::wstring::npos) continue;
      std::wstring name = text.substr(0, equals);
      // Keyed by the upper-case name so that the PATH lookup below finds the variable whatever its
      // case, while the pair keeps the original spelling for the output block.
      variables[Upper(name)] = {name, text.substr(equals + 1)};
    }
    FreeEnvironmentStringsW(block);
  }
  // A bare command name resolves in the tools folder first, then the install folder, and only then
  // in the inherited directories.
  std::wstring path = ToolsFolder().wstring() + L";" + InstallFolder().wstring();
  auto old_path = variables.find(L"PATH");
  if (old_path != variables.end()) path += L";" + old_path->second.second;
  variables[L"PATH"] = {L"PATH", path};
  // Erased first so that an inherited value never reaches the child when records is empty.
  variables.erase(L"KELVOR_FAKE_RECORDS");
  if (!records.empty()) variables[L"KELVOR_FAKE_RECORDS"] = {L"KELVOR_FAKE_RECORDS", records.wstring()};

  std::wstring block;
  // The map iterates in upper-case name order, so the block comes out sorted by name without
  // regard to case.
  for (const auto& [upper, entry] : variables) {
    block += entry.first + L"=" + entry.second;
    block += L'\0';
  }
  // This second zero, after the last entry's own terminator, ends the block.
  block += L'\0';
  return block;
}

std::wstring QuotedEngine(std::wstring_view name) {
  // The quotes keep an install path with blanks as one argument when the child splits its command
  // line.
  return L"\"" + (InstallFolder() / (std::wstring(name) + L".exe")).wstring() + L"\"";
}

std::wstring QuotedTool(std::wstring_view name) {
  return L"\"" + (ToolsFolder() / (std::wstring(name) + L".exe")).wstring() + L"\"";
}

std::optional<Output> RunCaptured(const std::wstring& command_line, const std::wstring& environment,
                                  std::string_view input, std::chrono::milliseconds timeout,
                                  const std::filesystem::path& current_directory) {
  // The child reads standard input from in's read end and writes to the write ends of out and err.
  Pipe in = MakePipe(true);
  Pipe out = MakePipe(false);
  Pipe err = MakePipe(false);
  // A failed CreatePipe leaves both ends empty, so checking the end handed to the child catches
  // each failed pipe.
  if (!in.read || !out.write || !err.write) return std::nullopt;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read.Get();
  startup.hStdOutput = out.write.Get();
  startup.hStdError = err.write.Get();
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> line = Writable(command_line);
  std::wstring block = environment;
  // bInheritHandles TRUE is what passes the three inheritable pipe ends through STARTUPINFO;
  // CREATE_UNICODE_ENVIRONMENT matches the wide block.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                current_directory.empty() ? nullptr : current_directory.c_str(),
                                &startup, &info);
  // Only the child may hold these ends, or the pipes never end.
  in.read.Reset();
  out.write.Reset();
  err.write.Reset();
  // Checked only after the resets, so a failed start still closes the child's ends.
  if (!started) return std::nullopt;
  UniqueHandle process(info.hProcess);
  UniqueHandle thread(info.hThread);

  // The readers start before the feeder and the wait. A child that fills an output pipe is drained
  // instead of blocking, so it can still exit within the time-out.
  PipeReader out_reader(std::move(out.read));
  PipeReader err_reader(std::move(err.read));
  // Writing runs on its own thread because a write blocks once the pipe buffer is full, until the
  // child reads. After a partial write the loop goes on from offset.
  std::thread feeder([&in, input] {
    DWORD written = 0;
    std::size_t offset = 0;
    while (offset < input.size() &&
           WriteFile(in.write.Get(), input.data() + offset, static_cast<DWORD>(input.size() - offset),
                     &written, nullptr)) {
      offset += written;
    }
    // Closing our write end gives the child end-of-file on standard input. This is also reached
    // when WriteFile fails, for example once the child has exited.
    in.write.Reset();
  });

  DWORD waited = WaitForSingleObject(process.Get(), static_cast<DWORD>(timeout.count()));
  // Terminating a child that outlived the time-out also closes its pipe ends, which lets the
  // feeder and both readers finish before the joins below.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
  feeder.join();
  Output output;
  output.out = out_reader.Take();
  output.err = err_reader.Take();
  // After a time-out the readers are still joined through Take, but their text is dropped.
  if (waited != WAIT_OBJECT_0) return std::nullopt;
  GetExitCodeProcess(process.Get(), &output.exit_code);
  return output;
}

Child::Child(const std::wstring& command_line, const std::wstring& environment,
             const std::filesystem::path& current_directory) {
  // Standard handles on NUL and no console: a child never holds the test's
  // own output (ctest's pipe). With CREATE_NO_WINDOW, Wine gives the child a
  // headless conhost.exe that inherits the test's stderr, and one whose child
  // is terminated early in its start sometimes stays, keeping ctest waiting.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Both handles are opened inheritable so that CreateProcessW, with bInheritHandles TRUE, can
  // hand them to the child.
  UniqueHandle null_in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   OPEN_EXISTING, 0, nullptr));
  UniqueHandle null_out(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.Get();
  startup.hStdOutput = null_out.Get();
  startup.hStdError = null_out.Get();
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> line = Writable(command_line);
  std::wstring block = environment;
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                      current_directory.empty() ? nullptr : current_directory.c_str(), &startup,
                      &info)) {
    // On failure process_ stays empty and pid_ stays 0, so Started() is false and the other
    // members return early.
    return;
  }
  process_.Reset(info.hProcess);
  // Wrapped only so that the thread handle is closed when the constructor ends; the process is
  // tracked through process_ alone.
  UniqueHandle thread(info.hThread);
  pid_ = info.dwProcessId;
}

Child::~Child() {
  // Running is false for a child that never started or has already exited, so only a live process
  // is terminated.
  if (Running()) Terminate(1);
}

bool Child::Running() const {
  // A zero time-out only polls: WAIT_TIMEOUT means the process object is not yet signalled, so the
  // process still runs.
  return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

std::optional<DWORD> Child::WaitExit(std::chrono::milliseconds timeout) {
  // Returns nullopt both for a child that never started and for one still running at the time-out;
  // the latter is left running.
  if (!process_ || WaitForSingleObject(process_.Get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.Get(), &code);
  return code;
}

void Child::Terminate(UINT code) {
  if (!process_) return;
  TerminateProcess(process_.Get(), code);
  // TerminateProcess can return before the process is gone, so this waits up to 5000 ms for it to
  // end.
  WaitForSingleObject(process_.Get(), 5000);
}

std::string TestName() {
  // Must be called inside a running test, where current_test_info is set.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Parameterised tests carry '/' in their names, such as
  // "Cases/FindstrLineTest.SelectsAsWindowsFindstr/literal_inside". Replacing it with '_' keeps
  // the result one folder name.
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::uint64_t NowMicroseconds() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // FILETIME holds a 64-bit count of 100 ns ticks since 1601, split into two 32-bit halves.
  std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Subtracting the ticks from 1601 to 1970 moves the count to the 1970 epoch, and dividing by 10
  // turns 100 ns ticks into microseconds.
  return (ticks - 116444736000000000ull) / 10;
}

Winsock::Winsock() {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
}

Winsock::~Winsock() { WSACleanup(); }

Listener::Listener() {
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets bind take a free port that the system picks; getsockname below reads back which
  // one.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(socket_, 4);
  int size = sizeof address;
  getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size);
  // sin_port is in network byte order, and ntohs turns it into the host number.
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() { Close(); }

void Listener::Close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

std::uint16_t FreePort() {
  // The listener closes on return, so the port was only known to be free while it was open;
  // another socket may take it before the caller uses it.
  Listener listener;
  return listener.Port();
}

bool AcceptsConnections(std::uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // True only when something on the loopback port accepted the connection; the socket is closed
  // again at once.
  bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return connected;
}

bool CanBind(std::uint16_t port) {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // No reuse option is set, so bind fails while another socket still holds the port.
  const bool bound = bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return bound;
}

}  // namespace kelvor::fakes::testing
