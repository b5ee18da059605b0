// Raw platform messages between the native side and the user interface.
#ifndef KELVOR_FLUTTER_BINARY_MESSENGER_H_
#define KELVOR_FLUTTER_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Answers one message (at most once; later calls are ignored). May be
// called from any thread, also after the engine is gone, when the answer is
// dropped. An empty reply means "no handler".
typedef std::function<void(const uint8_t* reply, size_t reply_size)> BinaryReply;

// Handles one incoming message of a channel, on the main thread.
typedef std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>
    BinaryMessageHandler;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Thread-safe; never waits for the main thread. `reply`, when given, is
  // called with the other side's answer.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;

  // A null handler removes the channel's handler.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace flutter

#endif  // KELVOR_FLUTTER_BINARY_MESSENGER_H_
