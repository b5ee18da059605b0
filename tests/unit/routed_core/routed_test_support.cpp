/*
 * Shared helpers for the routed core tests. A fake binary messenger stores handlers per channel
 * and records sent messages; Call encodes a method call with the standard codec, runs the handler
 * synchronously and decodes its reply, while Events decodes recorded messages as success
 * envelopes. Folder helpers place the install and scratch folders beside the test binary, and
 * FakeToolsOnPath puts the fake tools first on PATH for its lifetime. LocalHttpServer serves
 * canned replies from its own thread, and LoopbackListener just holds a listening socket; both get
 * their port from ListenOnLoopback.
 */
#include "routed_test_support.h"

#include <ws2tcpip.h>

#include <flutter/method_call.h>
#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <system_error>

#include "text_conversion.h"

namespace routed_test {
namespace {

using flutter::EncodableValue;

const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

// Turns a response envelope into a Reply by handing the codec three callbacks; the one that runs
// marks success with its optional value, an error with code and message, or not implemented.
FakeMessenger::Reply Decode(const std::vector<uint8_t>& envelope) {
  FakeMessenger::Reply reply;
  flutter::MethodResultFunctions<EncodableValue> result(
      [&](const EncodableValue* value) {
        reply.success = true;
        if (value) reply.value = *value;
      },
      [&](const std::string& code, const std::string& message, const EncodableValue*) {
        reply.error_code = code;
        reply.error_message = message;
      },
      [&] { reply.not_implemented = true; });
  Codec().DecodeAndProcessResponseEnvelope(envelope.data(), envelope.size(), &result);
  return reply;
}

// Asks for up to 32768 wide characters and trims to the length returned, so deep build folders are
// not cut at MAX_PATH.
std::filesystem::path TestBinaryFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return std::filesystem::path(path).parent_path();
}

// Built once as a function-local static, so WSAStartup runs for the first listener and never
// again.
struct WinsockUp {
  WinsockUp() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

// A listening socket on 127.0.0.1 with a port of the system's choice.
SOCKET ListenOnLoopback(int32_t& port) {
  static WinsockUp winsock;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::system_error(WSAGetLastError(), std::system_category());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // After bind picks a free port, getsockname reads back which one it chose.
  address.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(s, 8) != 0) {
    // The error is read before closesocket, which could overwrite it.
    const int error = WSAGetLastError();
    closesocket(s);
    throw std::system_error(error, std::system_category());
  }
  int length = sizeof(address);
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return s;
}

}  // namespace

void FakeMessenger::Send(const std::string& channel, const uint8_t* message, size_t message_size,
                         flutter::BinaryReply reply) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each send is stored as raw bytes under its channel, in order; Events decodes them later.
  sent_[channel].emplace_back(message, message + message_size);
}

void FakeMessenger::SetMessageHandler(const std::string& channel,
                                      flutter::BinaryMessageHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty handler removes the channel, which is how a destroyed manager shows up in HasHandler.
  if (handler) {
    handlers_[channel] = std::move(handler);
  } else {
    handlers_.erase(channel);
  }
}

bool FakeMessenger::HasHandler(const std::string& channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handlers_.count(channel) != 0;
}

FakeMessenger::Reply FakeMessenger::Call(const std::string& channel, const std::string& method,
                                         std::unique_ptr<EncodableValue> arguments) {
  flutter::BinaryMessageHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The handler is copied out under the lock and run without it, so a handler that sets or
    // removes handlers does not deadlock; at throws when the channel has none.
    handler = handlers_.at(channel);
  }
  flutter::MethodCall<EncodableValue> call(method, std::move(arguments));
  auto message = Codec().EncodeMethodCall(call);
  std::vector<uint8_t> answer;
  bool answered = false;
  handler(message->data(), message->size(), [&](const uint8_t* reply, size_t size) {
    answered = true;
    answer.assign(reply, reply + size);
  });
  // A handler that never replied gives a default Reply with no flag set.
  if (!answered) return Reply{};
  return Decode(answer);
}

std::vector<EncodableValue> FakeMessenger::Events(const std::string& channel) const {
  std::vector<std::vector<uint8_t>> messages;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sent_.find(channel);
    if (found != sent_.end()) messages = found->second;
  }
  std::vector<EncodableValue> events;
  for (const auto& message : messages) {
    Reply reply = Decode(message);
    // Messages that do not decode as success are left out; a success without a value becomes a
    // null EncodableValue.
    if (reply.success) events.push_back(reply.value.value_or(EncodableValue()));
  }
  return events;
}

bool FakeMessenger::WaitForEvents(const std::string& channel, size_t count,
                                  std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Polls every 20 ms, decoding the whole channel each time, until at least count events are
    // there or the deadline passes.
    if (Events(channel).size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(20);
  }
}

std::vector<std::string> StatusStrings(const EncodableValue& event) {
  std::vector<std::string> strings;
  // Gives an empty list unless the event is a list holding only strings; one non-string item
  // empties the whole result.
  const auto* list = std::get_if<flutter::EncodableList>(&event);
  if (list == nullptr) return strings;
  for (const auto& item : *list) {
    const auto* text = std::get_if<std::string>(&item);
    if (text == nullptr) return {};
    strings.push_back(*text);
  }
  return strings;
}

std::filesystem::path InstallFolder() {
  // The install folder sits beside the test binary's folder; lexically_normal removes the .. from
  // the returned path.
  return (TestBinaryFolder() / L".." / L"install").lexically_normal();
}

std::filesystem::path ToolsFolder() { return InstallFolder() / L"tools"; }

FakeToolsOnPath::FakeToolsOnPath() {
  const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (size > 0) {
    saved_.resize(size);
    // The first call gives the needed size including the terminator; the second returns the length
    // without it, so the resize drops the trailing zero.
    saved_.resize(GetEnvironmentVariableW(L"PATH", saved_.data(), size));
  }
  // Putting the tools folder first lets its netstat and findstr be found before the system's; the
  // destructor restores the saved value.
  const std::wstring path = ToolsFolder().wstring() + L";" + saved_;
  SetEnvironmentVariableW(L"PATH", path.c_str());
}

FakeToolsOnPath::~FakeToolsOnPath() { SetEnvironmentVariableW(L"PATH", saved_.c_str()); }

WatchedChild StartLongChild() {
  const std::filesystem::path program = InstallFolder() / L"naive.exe";
  const std::string path = WideToUtf8(program.wstring());
  // The program is quoted in its own command line so a path with spaces stays one argument.
  std::optional<LaunchedChild> child = LaunchHiddenChild(ChildLaunch::FromUtf8(path, "\"" + path + "\""));
  if (!child) return {};
  HANDLE watched = nullptr;
  // A second handle with only SYNCHRONIZE rights lets a test wait for the child's end apart from
  // the process object returned with it.
  DuplicateHandle(GetCurrentProcess(), child->process.handle(), GetCurrentProcess(), &watched,
                  SYNCHRONIZE, FALSE, 0);
  return {std::move(child->process), UniqueHandle(watched)};
}

std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path folder = TestBinaryFolder() / L"routed_core_tmp" / name;
  std::error_code ignored;
  // Earlier contents are removed first so each test starts from an empty folder; the error is
  // ignored since the folder may not exist yet.
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  return folder;
}

LocalHttpServer::LocalHttpServer(std::vector<Reply> replies) : replies_(std::move(replies)) {
  // The listener and port must exist before the thread starts, since Serve reads listener_ at
  // once.
  listener_ = ListenOnLoopback(port_);
  thread_ = std::thread([this] { Serve(); });
}

LocalHttpServer::~LocalHttpServer() {
  // Closing the listener makes the blocked accept fail, so Serve returns and the join can finish.
  Close();
  if (thread_.joinable()) thread_.join();
}

void LocalHttpServer::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (listener_ != INVALID_SOCKET) {
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
}

std::vector<std::string> LocalHttpServer::RequestLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return request_lines_;
}

void LocalHttpServer::Serve() {
  for (;;) {
    SOCKET listener;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listener = listener_;
    }
    if (listener == INVALID_SOCKET) return;
    SOCKET client = accept(listener, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    std::string request;
    char buffer[1024];
    // Reads until the blank line ending the headers or until the peer stops sending; any request
    // body is not read.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = recv(client, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      request.append(buffer, got);
    }
    // Each request takes the next reply in order, and once they run out the last reply repeats.
    const int index = requests_.fetch_add(1);
    const Reply& reply = replies_[std::min<size_t>(index, replies_.size() - 1)];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the request line, up to the first CR LF, is kept for tests to check.
      request_lines_.push_back(request.substr(0, request.find("\r\n")));
    }
    const std::string response = reply.status_line + "\r\nContent-Type: application/json\r\n" +
                                 "Content-Length: " + std::to_string(reply.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + reply.body;
    send(client, response.data(), static_cast<int>(response.size()), 0);
    // Shutting down the send side before closing marks the end of the response for the client.
    shutdown(client, SD_SEND);
    closesocket(client);
  }
}

LoopbackListener::LoopbackListener() { socket_ = ListenOnLoopback(port_); }

LoopbackListener::~LoopbackListener() { Close(); }

void LoopbackListener::Close() {
  // Setting INVALID_SOCKET after closing lets the destructor call Close again without closing the
  // socket twice.
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

}  // namespace routed_test
