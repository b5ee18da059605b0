// One channel group's hostile cases against one running KELVOR: every case
// must be answered (an error, "not implemented" or a value), KELVOR must
// stay connected and answer its liveness call after each case, and at the
// end no fake's record may hold injected text, no output line may begin
// with a line a hostile text tried to forge, and no output, record or data
// file may hold a secret. Prints the group's figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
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
  // Raw bytes on a method or event channel: no call the codec can read, or
  // the call of a method no channel has. Either is answered with the empty
  // reply ("not implemented"), and only with it.
  void Raw(const std::string& name, const std::string& channel, std::vector<uint8_t> bytes);
  // Raw bytes on a basic message channel; `check` looks at the answer.
  void RawMessage(const std::string& name, const std::string& channel, std::vector<uint8_t> bytes,
                  const std::function<void(const driver::MessageAnswer&)>& check);
  // A message on a basic message channel (custom values allowed).
  void Message(const std::string& name, const std::string& channel,
               const flutter::EncodableValue& message,
               const std::function<void(const driver::MessageAnswer&)>& check = {});

  // Runs after each case, before the liveness call (e.g. waits until a
  // start that was taken has ended).
  void SetAfterEach(std::function<void(const std::string& name)> after) { after_ = std::move(after); }
  // Looks for files with a secret in KELVOR's data folders after each case
  // too, not only at the end: for a group whose calls write files that a
  // failed start or an ended connection must take away again, and that a
  // later call might take away in their place.
  void CheckDiskAfterEachCase() { disk_each_case_ = true; }

  // The last call carried `count` hostile values in one message (a list
  // of routes, say): the figures count each as a case, in place of the call.
  void CountValues(int count) {
    if (count > 0) values_ += count - 1;
  }

  // Checks the fakes' records and the outputs, prints the figures.
  void Finish();

  int cases() const { return cases_ + values_; }

 private:
  void Settle(const std::string& name, bool answered);
  // Files holding a secret now; each counts as a leak the first time.
  void CheckDisk(const std::string& name);
  // Output lines that begin with a line a hostile text tried to forge.
  int ForgedLines(const std::string& output, const char* which);

  KelvorRun& run_;
  std::string group_;
  std::function<bool()> alive_;
  std::function<void(const std::string&)> after_;
  std::chrono::steady_clock::time_point case_start_;
  std::chrono::milliseconds slowest_{0};
  std::string slowest_case_;
  int cases_ = 0;
  int values_ = 0;
  int crashes_ = 0;
  int hangs_ = 0;
  bool gone_ = false;
  bool disk_each_case_ = false;
  int leaks_ = 0;
  std::set<std::filesystem::path> files_seen_;
};

}  // namespace kelvor::e2e::hostile
