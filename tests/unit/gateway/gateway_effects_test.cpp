// The gateway's effects in-process: the private data folder and files,
// bounded and logged child launches, and the control client against a
// server of the test's own.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <winsock2.h>
#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "control_client.h"
#include "control_protocol.h"
#include "gateway_processes.h"
#include "kelvor/fake_records.h"
#include "private_access.h"
#include "private_files.h"
#include "winsock_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// GetModuleFileNameW returns the number of characters written, which trims the 32768-wide buffer.
// The two parent_path steps go from the test executable to the folder above its directory, where
// tests and install are found.
fs::path BuildFolder() {
  std::wstring buffer(32768, L'\0');
  buffer.resize(GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size())));
  return fs::path(buffer).parent_path().parent_path();
}

// char8_t text is copied byte for byte into std::string, so the gateway's char-based functions
// receive UTF-8.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Binary mode keeps CR, LF and NUL bytes exact for comparison. A missing file reads as an empty
// string.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class GatewayEffectsTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test name, so separate runs and tests never
  // share files. It is emptied first to drop anything an earlier run left behind. The variable
  // points the launched fakes at the same records folder that WriteScenario and WaitForRecord use.
  void SetUp() override {
    folder_ = BuildFolder() / L"tests" / L"gateway-tmp" /
              ("effects-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    records_ = folder_ / L"records";
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", records_.c_str());
  }
  // The error_code overload stops TearDown from throwing if something in the folder cannot be
  // removed.
  void TearDown() override {
    SetEnvironmentVariableW(L"KELVOR_FAKE_RECORDS", nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // Tool gives fakes under install/tools and Engine gives those directly under install, both as
  // UTF-8 strings.
  std::string Tool(const char* name) { return Utf8(BuildFolder() / L"install" / L"tools" / name); }
  std::string Engine(const char* name) { return Utf8(BuildFolder() / L"install" / name); }

  fs::path folder_;
  fs::path records_;
};

// The descriptor must pass PrivateAccessProblem and have a protected DACL, which blocks inherited
// entries. Attributes() must point at that same descriptor and must not make handles inheritable.
TEST(PrivateAccess, AllowsOnlySystemAdministratorsAndTheUser) {
  PrivateAccess access;
  ASSERT_TRUE(access.ready());
  EXPECT_EQ(PrivateAccessProblem(access.descriptor()), "");
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(access.descriptor(), &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0);
  EXPECT_FALSE(access.Attributes().bInheritHandle);
  EXPECT_EQ(access.Attributes().lpSecurityDescriptor, access.descriptor());
}

TEST(PrivateAccess, TheCheckSeesAnOpenList) {
  // The checker itself: a descriptor with Everyone in it is reported.
  PSECURITY_DESCRIPTOR open = nullptr;
  // The list grants full access to SY, BA and WD; WD is Everyone (S-1-1-0), which the checker must
  // name.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)(A;OICI;GA;;;WD)", SDDL_REVISION_1, &open, nullptr));
  EXPECT_NE(PrivateAccessProblem(open).find("also allows S-1-1-0"), std::string::npos);
  LocalFree(open);
}

TEST_F(GatewayEffectsTest, PrivateFolderAndFilesAreWrittenAsGiven) {
  const fs::path fresh = folder_ / L"fresh";
  // Success is expected for a new folder and again for an existing one.
  EXPECT_TRUE(MakePrivateFolder(Utf8(fresh)));
  EXPECT_TRUE(fs::is_directory(fresh));
  // An existing folder gets the list again.
  EXPECT_TRUE(MakePrivateFolder(Utf8(fresh)));

  // An older, longer file is replaced by the new bytes only.
  const fs::path key_file = fresh / L"kelgw_daemon.json";
  std::ofstream(key_file, std::ios::binary) << "an older and longer content";
  // The explicit 11-byte length keeps the embedded NUL and the trailing x. Reading back exactly
  // these bytes shows the older, longer content was truncated rather than partly overwritten.
  ASSERT_TRUE(WritePrivateFile(Utf8(key_file), std::string("{\"k\":1}\n\r\0x", 11)));
  EXPECT_EQ(Bytes(key_file), std::string("{\"k\":1}\n\r\0x", 11));
  // A file in a folder that does not exist fails, so no folder is created along the way.
  EXPECT_FALSE(WritePrivateFile(Utf8(folder_ / L"missing" / L"x.json"), "x"));

  const fs::path log = fresh / L"kelgw-daemon.log";
  // Each pass opens a fresh handle, writes 5 bytes and closes it, so the second open must append
  // rather than truncate.
  for (const char* line : {"one\r\n", "two\r\n"}) {
    UniqueHandle handle = OpenPrivateLogForAppend(Utf8(log));
    ASSERT_TRUE(handle);
    DWORD written = 0;
    WriteFile(handle.get(), line, 5, &written, nullptr);
  }
  EXPECT_EQ(Bytes(log), "one\r\ntwo\r\n");
}

TEST_F(GatewayEffectsTest, RunHiddenWaitGivesTheCodeAndEndsAToolPastItsBound) {
  // The fake netsh acts on its command line: exit 5, sleep then exit 3, or hang. The unmatched
  // "netsh fine" shows it exits 0.
  kelvor::fakes::WriteScenario(records_,
                               "netsh when code5 exit 5\n"
                               "netsh when slow sleep 300 exit 3\n"
                               "netsh when stuck hang\n");
  EXPECT_EQ(RunHiddenWait(Tool("netsh.exe"), "netsh code5"), 5);
  EXPECT_EQ(RunHiddenWait(Tool("netsh.exe"), "netsh slow"), 3);
  EXPECT_EQ(RunHiddenWait(Tool("netsh.exe"), "netsh fine"), 0);
  const auto before = Clock::now();
  // With a 1500 ms bound the hung tool yields kStillActiveCode well within 10 s. Its recorded pid
  // is then used to check that the process has ended; if OpenProcess fails, the process is already
  // gone.
  EXPECT_EQ(RunHiddenWait(Tool("netsh.exe"), "netsh stuck", 1500), kStillActiveCode);
  EXPECT_LT(Clock::now() - before, 10s);
  const auto stuck = kelvor::fakes::WaitForRecord(
      records_, [](const kelvor::fakes::FakeRecord& r) { return r.command_line == "netsh stuck"; }, 5s);
  ASSERT_TRUE(stuck.has_value());
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, stuck->pid);
  if (process != nullptr) {
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the hung netsh still runs";
    CloseHandle(process);
  }
  // A missing executable gives -1, which is apart from every exit code above.
  EXPECT_EQ(RunHiddenWait(Utf8(folder_ / L"no-such.exe"), "no-such"), -1);
}

TEST_F(GatewayEffectsTest, LaunchWithLogAppendsBothStreamsAndPassesOnlyTheLog) {
  // Each run of the first fake writes one stdout line and one stderr line. After two runs the log
  // holds both pairs in order, showing that both streams are appended to the same file.
  kelvor::fakes::WriteScenario(records_,
                               "xray print \"out line\\r\\n\" stderr \"err line\\r\\n\" exit 0\n"
                               "hysteria2 hang\n");
  const std::string log = Utf8(folder_ / L"kelgw-daemon.log");
  for (int i = 0; i < 2; ++i) {
    ChildProcess child = LaunchWithLog(Engine("xray.exe"), "xray", log);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child.Wait(10000));
  }
  EXPECT_EQ(Bytes(log), "out line\r\nerr line\r\nout line\r\nerr line\r\n");

  // An inheritable pipe end of ours must not reach the child: with the
  // child still running, closing ours ends the pipe.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  UniqueHandle reader(read_end);
  UniqueHandle writer(write_end);
  ChildProcess lingering = LaunchWithLog(Engine("hysteria2.exe"), "hysteria2", log);
  ASSERT_TRUE(lingering);
  writer.reset();
  char byte = 0;
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(reader.get(), &byte, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  // KillProcess leaves the ChildProcess empty, so afterwards it tests false.
  KillProcess(lingering);
  EXPECT_FALSE(lingering);

  // Without its log file the child still starts.
  ChildProcess unlogged = LaunchWithLog(Engine("xray.exe"), "xray",
                                        Utf8(folder_ / L"missing" / L"daemon.log"));
  ASSERT_TRUE(unlogged);
  EXPECT_TRUE(unlogged.Wait(10000));
}

// A one-connection server on a port of the system's choice.
class OneShotServer {
 public:
  // Binding port 0 lets the system pick a port, and getsockname reads it back. The thread accepts
  // one client, reads until the first blank line, stores the bytes received (a body sent along
  // with the head may be included) as request_, and then hands the connection to serve.
  explicit OneShotServer(std::function<void(SOCKET)> serve) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 1);
    thread_ = std::thread([this, serve = std::move(serve)] {
      SOCKET connection = accept(listener_, nullptr, nullptr);
      if (connection == INVALID_SOCKET) return;
      char buffer[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, got);
      }
      request_ = head;
      serve(connection);
      closesocket(connection);
    });
  }
  // Closing the listener first makes an accept that is still waiting fail, so join returns even
  // when no client ever connected.
  ~OneShotServer() {
    closesocket(listener_);
    thread_.join();
  }
  int32_t port() const { return port_; }
  const std::string& request() const { return request_; }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  int32_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

void SendText(SOCKET s, const std::string& text) { send(s, text.data(), static_cast<int>(text.size()), 0); }

// body starts as "stale" to show it is overwritten on every call. A 204 succeeds with an empty
// body; a 503 returns false but still delivers "later".
TEST(ControlClient, AnswersWithoutBodyOrCloseAndTooLong) {
  WinsockSession winsock;
  ASSERT_TRUE(winsock.ready());
  std::string body = "stale";
  {
    OneShotServer server([](SOCKET s) { SendText(s, "HTTP/1.0 204 No Content\r\n\r\n"); });
    EXPECT_TRUE(ControlRequest(server.port(), "GET", "/status", "", body));
    EXPECT_EQ(body, "");
  }
  {
    OneShotServer server([](SOCKET s) { SendText(s, "HTTP/1.0 503 Busy\r\n\r\nlater"); });
    EXPECT_FALSE(ControlRequest(server.port(), "POST", "/peers", "{}", body));
    EXPECT_EQ(body, "later");
    EXPECT_EQ(server.request(),
              "POST /peers HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  }
  {
    // Answered but never closed: read until the receive time-out.
    std::atomic<bool> done{false};
    // The connection stays open until done is set. A duration between 3.5 s and 8 s shows the
    // client stops at its receive time-out and still returns true with the data read so far.
    OneShotServer server([&](SOCKET s) {
      SendText(s, "HTTP/1.0 200 OK\r\n\r\n{\"peers\":[]}");
      while (!done) Sleep(20);
    });
    const auto before = Clock::now();
    EXPECT_TRUE(ControlRequest(server.port(), "GET", "/status", "", body));
    const auto took = Clock::now() - before;
    done = true;
    EXPECT_EQ(body, "{\"peers\":[]}");
    EXPECT_GE(took, 3500ms);
    EXPECT_LT(took, 8000ms);
  }
  {
    // An endless answer is cut at the cap instead of filling memory.
    std::atomic<bool> done{false};
    // The server keeps sending 64 KiB chunks until the client stops reading.
    OneShotServer server([&](SOCKET s) {
      SendText(s, "HTTP/1.0 200 OK\r\n\r\n");
      const std::string chunk(64 * 1024, 'x');
      while (!done && send(s, chunk.data(), static_cast<int>(chunk.size()), 0) > 0) {
      }
    });
    EXPECT_TRUE(ControlRequest(server.port(), "GET", "/status", "", body));
    done = true;
    // "HTTP/1.0 200 OK\r\n\r\n" is 19 bytes, so the cap counts the whole response, head included.
    EXPECT_EQ(body.size(), kMaxControlResponseBytes - 19);
  }
}

TEST(ControlClient, NothingListeningFailsQuickly) {
  WinsockSession winsock;
  // Bind a port and close it again: nobody listens there.
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  closesocket(s);
  std::string body = "stale";
  const auto before = Clock::now();
  EXPECT_FALSE(ControlRequest(ntohs(address.sin_port), "GET", "/status", "", body));
  EXPECT_LT(Clock::now() - before, 3000ms);
  EXPECT_EQ(body, "");
}

}  // namespace
