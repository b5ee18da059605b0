// An in-memory messenger: channels' handlers are called directly, and what
// the native side sends is kept for the test to read.
#ifndef KELVOR_TESTS_UNIT_PLUGIN_FAKE_MESSENGER_H_
#define KELVOR_TESTS_UNIT_PLUGIN_FAKE_MESSENGER_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <flutter/binary_messenger.h>

namespace plugin_test {

using Bytes = std::vector<uint8_t>;

class FakeMessenger : public flutter::BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply /*reply*/) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_[channel].emplace_back(message, message + (message ? message_size : 0));
  }

  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    std::lock_guard<std::mutex> lock(mutex_);
    registrations_.push_back((handler ? "set " : "clear ") + channel);
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  // The reply bytes (empty for an empty reply), or nullopt when the channel
  // has no handler or the handler did not answer.
  std::optional<Bytes> Deliver(const std::string& channel, const Bytes& message) {
    flutter::BinaryMessageHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = handlers_.find(channel);
      if (it == handlers_.end()) return std::nullopt;
      handler = it->second;
    }
    std::optional<Bytes> answer;
    handler(message.data(), message.size(), [&answer](const uint8_t* reply, size_t size) {
      answer = Bytes(reply, reply + (reply ? size : 0));
    });
    return answer;
  }

  bool HasHandler(const std::string& channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return handlers_.count(channel) != 0;
  }

  // "set <channel>" and "clear <channel>", in call order.
  std::vector<std::string> Registrations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return registrations_;
  }

  // Removes and returns what was sent on `channel`.
  std::vector<Bytes> TakeSent(const std::string& channel) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(sent_[channel], {});
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  std::vector<std::string> registrations_;
  mutable std::map<std::string, std::vector<Bytes>> sent_;
};

inline Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
  return bytes;
}

}  // namespace plugin_test

#endif  // KELVOR_TESTS_UNIT_PLUGIN_FAKE_MESSENGER_H_
