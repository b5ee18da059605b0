// One channel group's hostile cases against one running KELVOR: every case
// must be answered (an error, "not implemented" or a value), KELVOR must
// stay connected and answer its liveness call after each case, and at the
// end no fake's record may hold injected text and no output or record a
// secret. Prints the group's figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kelvor/basic_message.h"
#include "kelvor/driver.h"
#include "kelvor/e2e/kelvor_run.h"

namespace kelvor::e2e::hostile {

class HostileGroup {
 public:
  // `alive` answers true when KELVOR still answers the group's own
  // question ("status" or the like).
  HostileGroup(KelvorRun& run, std::string group, std::function<bool()> alive);

  using ReplyCheck = std::function<void(const driver::MethodReply& reply)>;
  // A method call; `check` may look closer at the reply.
  void Call(const std::string& name, const std::string& channel, const std::string& method,
            const flutter::EncodableValue& arguments, const ReplyCheck& check = {});
  // Raw bytes on a method channel or a message channel.
  void Raw(const std::string& name, const std::string& channel, std::vector<uint8_t> bytes);
  // A message on a basic message channel (custom values allowed).
  void Message(const std::string& name, const std::string& channel,
               const flutter::EncodableValue& message,
               const std::function<void(const driver::MessageAnswer&)>& check = {});

  // Runs after each case, before the liveness call (e.g. waits until a
  // start that was taken has ended).
  void SetAfterEach(std::function<void(const std::string& name)> after) { after_ = std::move(after); }

  // Checks the fakes' records and the outputs, prints the figures.
  void Finish();

  int cases() const { return cases_; }

 private:
  void Settle(const std::string& name, bool answered);

  KelvorRun& run_;
  std::string group_;
  std::function<bool()> alive_;
  std::function<void(const std::string&)> after_;
  std::chrono::steady_clock::time_point case_start_;
  std::chrono::milliseconds slowest_{0};
  std::string slowest_case_;
  int cases_ = 0;
  int crashes_ = 0;
  int hangs_ = 0;
  bool gone_ = false;
};

}  // namespace kelvor::e2e::hostile
