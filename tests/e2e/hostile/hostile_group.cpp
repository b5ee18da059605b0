#include "hostile_group.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <filesystem>

#include "hostile_input.h"
#include "kelvor/e2e/run_checks.h"
#include "kelvor/fake_records.h"

namespace kelvor::e2e::hostile {

namespace {

constexpr auto kAnswerTime = std::chrono::seconds(30);

bool Holds(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// KELVOR's data folders, per user and machine-wide.
std::vector<std::filesystem::path> DataFolders() {
  std::vector<std::filesystem::path> folders;
  for (int id : {CSIDL_LOCAL_APPDATA, CSIDL_COMMON_APPDATA}) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, 0, path))) {
      folders.push_back(std::filesystem::path(path) / L"KELVOR");
    }
  }
  return folders;
}

// Files under KELVOR's data folders that hold a secret of these cases.
std::vector<std::filesystem::path> FilesWithSecrets() {
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& folder : DataFolders()) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_regular_file(error) && Holds(ReadFileBytes(it->path()), kSecretMark)) {
        found.push_back(it->path());
      }
    }
  }
  return found;
}

}  // namespace

HostileGroup::HostileGroup(KelvorRun& run, std::string group, std::function<bool()> alive)
    : run_(run), group_(std::move(group)), alive_(std::move(alive)) {}

void HostileGroup::Settle(const std::string& name, bool answered) {
  ++cases_;
  if (!answered) {
    if (run_.driver().HasDisconnected()) {
      ++crashes_;
      gone_ = true;
      ADD_FAILURE() << group_ << ": KELVOR went away at case '" << name << "'";
      return;
    }
    ++hangs_;
    ADD_FAILURE() << group_ << ": no answer to case '" << name << "'";
  }
  if (after_) after_(name);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - case_start_);
  if (took > slowest_) {
    slowest_ = took;
    slowest_case_ = name;
  }
  if (run_.driver().HasDisconnected() || !alive_()) {
    gone_ = run_.driver().HasDisconnected();
    if (gone_) {
      ++crashes_;
    } else {
      ++hangs_;
    }
    ADD_FAILURE() << group_ << ": KELVOR does not answer after case '" << name << "'";
  }
}

void HostileGroup::Call(const std::string& name, const std::string& channel,
                        const std::string& method, const flutter::EncodableValue& arguments,
                        const ReplyCheck& check) {
  if (gone_) return;
  SCOPED_TRACE(group_ + ": " + name);
  case_start_ = std::chrono::steady_clock::now();
  const driver::MethodReply reply = run_.driver().Invoke(channel, method, arguments, kAnswerTime);
  const bool answered = reply.kind != driver::MethodReply::Kind::kNoReply;
  EXPECT_NE(reply.kind, driver::MethodReply::Kind::kMalformed);
  if (answered && check) check(reply);
  Settle(name, answered);
}

void HostileGroup::Raw(const std::string& name, const std::string& channel,
                       std::vector<uint8_t> bytes) {
  if (gone_) return;
  SCOPED_TRACE(group_ + ": " + name);
  case_start_ = std::chrono::steady_clock::now();
  const auto reply = run_.driver().SendRaw(channel, std::move(bytes), kAnswerTime);
  Settle(name, reply.has_value());
}

void HostileGroup::Message(const std::string& name, const std::string& channel,
                           const flutter::EncodableValue& message,
                           const std::function<void(const driver::MessageAnswer&)>& check) {
  if (gone_) return;
  SCOPED_TRACE(group_ + ": " + name);
  case_start_ = std::chrono::steady_clock::now();
  const driver::MessageAnswer answer =
      driver::SendBasicMessage(run_.driver(), channel, message, kAnswerTime);
  const bool answered = answer.kind != driver::MessageAnswer::Kind::kNoReply;
  EXPECT_NE(answer.kind, driver::MessageAnswer::Kind::kMalformed);
  if (answered && check) check(answer);
  Settle(name, answered);
}

void HostileGroup::Finish() {
  const std::string expanded = "EXPANDED_KVINJ";
  int injections = 0;
  int leaks = 0;
  const std::vector<fakes::FakeRecord> records = fakes::ReadRecords(run_.folder().records());
  for (const fakes::FakeRecord& record : records) {
    std::string text = record.command_line + "\n" + record.current_directory;
    for (const std::string& arg : record.argv) text += "\n" + arg;
    if (Holds(text, kInjectMark) || Holds(text, expanded)) {
      ++injections;
      ADD_FAILURE() << group_ << ": injected text reached " << record.tool << ": "
                    << record.command_line;
    }
    if (Holds(text, kSecretMark)) {
      ++leaks;
      ADD_FAILURE() << group_ << ": a secret reached the command of " << record.tool;
    }
  }
  const std::string out = run_.Stdout();
  const std::string err = run_.Stderr();
  if (Holds(out, kSecretMark)) {
    ++leaks;
    ADD_FAILURE() << group_ << ": a secret reached standard output or the native log";
  }
  if (Holds(err, kSecretMark)) {
    ++leaks;
    ADD_FAILURE() << group_ << ": a secret reached standard error";
  }
  // Nothing that held a secret stays on disk once its start has failed.
  for (const std::filesystem::path& file : FilesWithSecrets()) {
    ++leaks;
    ADD_FAILURE() << group_ << ": a secret stayed on disk in " << Utf8Path(file);
  }
  std::printf(
      "[hostile] %s: %d cases, %d crashes, %d hangs, %d leaks, %d injections, %zu records; "
      "slowest case %lld ms (%s)\n",
      group_.c_str(), cases_, crashes_, hangs_, leaks, injections, records.size(),
      static_cast<long long>(slowest_.count()), slowest_case_.c_str());
  std::fflush(stdout);
}

}  // namespace kelvor::e2e::hostile
