// What the in-process tests of the routed core share: a messenger that plays
// the user interface, the fake Windows tools first on this process's PATH,
// and a loopback HTTP server standing in for an engine's traffic API.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <flutter/binary_messenger.h>
#include <flutter/encodable_value.h>

#include "child_process.h"
#include "unique_handle.h"

namespace routed_test {

// Keeps the handlers the managers set and what they send; sends may come
// from any thread.
class FakeMessenger : public flutter::BinaryMessenger {
 public:
  struct Reply {
    bool success = false;
    bool not_implemented = false;
    std::string error_code;
    std::string error_message;
    std::optional<flutter::EncodableValue> value;
  };

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override;

  // A method call as the user interface makes it; the reply it got at once.
  Reply Call(const std::string& channel, const std::string& method,
             std::unique_ptr<flutter::EncodableValue> arguments = nullptr);
  bool HasHandler(const std::string& channel) const;

  // The success events sent on `channel` so far, decoded.
  std::vector<flutter::EncodableValue> Events(const std::string& channel) const;
  // Waits until `channel` has at least `count` events.
  bool WaitForEvents(const std::string& channel, size_t count,
                     std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::vector<std::vector<uint8_t>>> sent_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
};

// The six strings of a status event; empty when it is not such a list.
std::vector<std::string> StatusStrings(const flutter::EncodableValue& event);

// <build>/install and its tools folder, found from the test binary.
std::filesystem::path InstallFolder();
std::filesystem::path ToolsFolder();

// Puts the fake tools first on this process's PATH, so the cmd.exe that the
// runner starts finds them before Wine's stubs; restores PATH when it goes.
class FakeToolsOnPath {
 public:
  FakeToolsOnPath();
  ~FakeToolsOnPath();

 private:
  std::wstring saved_;
};

// A child that runs until it is ended (the fake naive.exe, recording
// nothing), and a handle of the test's own that tells when it has ended.
struct WatchedChild {
  ChildProcess process;
  UniqueHandle watch;
  bool Ended(DWORD milliseconds) const { return WaitForSingleObject(watch.get(), milliseconds) == WAIT_OBJECT_0; }
};
WatchedChild StartLongChild();

// A folder of its own for one test, emptied first.
std::filesystem::path FreshFolder(const std::string& name);

// One HTTP server on 127.0.0.1 with a port of the system's choice. Each
// connection gets the next reply (the last one again when they run out).
class LocalHttpServer {
 public:
  struct Reply {
    std::string status_line = "HTTP/1.1 200 OK";
    std::string body;
  };
  explicit LocalHttpServer(std::vector<Reply> replies);
  ~LocalHttpServer();

  int32_t port() const { return port_; }
  // The request lines ("GET /traffic HTTP/1.1") received so far.
  std::vector<std::string> RequestLines() const;
  int Requests() const { return requests_.load(); }
  // Closes the listener; later requests find nothing listening.
  void Close();

 private:
  void Serve();

  SOCKET listener_ = INVALID_SOCKET;
  int32_t port_ = 0;
  std::vector<Reply> replies_;
  std::atomic<int> requests_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> request_lines_;
  std::thread thread_;
};

using Replies = std::vector<LocalHttpServer::Reply>;

// A TCP listener on 127.0.0.1 (port of the system's choice) while it lives.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  int32_t port() const { return port_; }
  void Close();

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int32_t port_ = 0;
};

}  // namespace routed_test
