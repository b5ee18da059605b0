/*
 * Sends each hostile case through the driver and keeps the group's figures. Call, Raw, RawMessage
 * and Message each stamp case_start_, send with a 30-second limit, and check an answer only when
 * one came. Each then hands the case to Settle, which counts crashes and hangs and makes the
 * liveness call. Once gone_ is set, every later case returns at once and is not counted. Finish
 * scans the fakes' records, standard output and standard error for the inject and secret marks,
 * checks the disk a last time and prints the totals.
 */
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

// Every folder KELVOR keeps data in: its folders per user (local and
// roaming, where the plug-in keeps TrustTunnel's files) and machine-wide,
// and the install folder's "data" (the plug-in's fall-back when the roaming
// folder is not known, and where its short-path copy of a configuration
// goes).
std::vector<std::filesystem::path> DataFolders(const std::filesystem::path& install_folder) {
  // A folder id that SHGetFolderPathW cannot resolve is skipped, so the list holds between one and
  // four folders, with the install folder's "data" always last.
  std::vector<std::filesystem::path> folders;
  for (int id : {CSIDL_LOCAL_APPDATA, CSIDL_APPDATA, CSIDL_COMMON_APPDATA}) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, 0, path))) {
      folders.push_back(std::filesystem::path(path) / L"KELVOR");
    }
  }
  folders.push_back(install_folder / L"data");
  return folders;
}

// Files under KELVOR's data folders that hold a secret of these cases.
std::vector<std::filesystem::path> FilesWithSecrets(const std::filesystem::path& install_folder) {
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::path& folder : DataFolders(install_folder)) {
    // A folder that is missing or unreadable sets `error`, which ends only that folder's walk
    // without throwing; the outer loop goes on to the next folder.
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // An entry whose type cannot be read counts as no regular file, so it is skipped rather than
      // read.
      if (it->is_regular_file(error) && Holds(ReadFileBytes(it->path()), kSecretMark)) {
        found.push_back(it->path());
      }
    }
  }
  return found;
}

// Keeps failure messages short: a 500-character line prints as its first 200 characters plus
// "...", 203 in all.
std::string Shown(const std::string& line) {
  return line.size() > 200 ? line.substr(0, 200) + "..." : line;
}

}  // namespace

HostileGroup::HostileGroup(KelvorRun& run, std::string group, std::function<bool()> alive)
    : run_(run), group_(std::move(group)), alive_(std::move(alive)) {}

void HostileGroup::Settle(const std::string& name, bool answered) {
  // Every settled case counts here, answered or not, so cases_ is the number of sends made before
  // the group went away.
  ++cases_;
  if (!answered) {
    // No answer and a dropped connection is a crash: gone_ stops all later cases, and this returns
    // before the hook, the disk check and the liveness call, which could not be answered.
    if (run_.driver().HasDisconnected()) {
      ++crashes_;
      gone_ = true;
      ADD_FAILURE() << group_ << ": KELVOR went away at case '" << name << "'";
      return;
    }
    // No answer while still connected is a hang; the case then goes through the same steps as an
    // answered one.
    ++hangs_;
    ADD_FAILURE() << group_ << ": no answer to case '" << name << "'";
  }
  if (after_) after_(name);
  if (disk_each_case_) CheckDisk(name);
  // The time is taken after the hook and the disk check, so a slow wait in `after_` makes its case
  // the slowest.
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - case_start_);
  if (took > slowest_) {
    slowest_ = took;
    slowest_case_ = name;
  }
  // The disconnect test comes first, so `alive_` is only called while the connection is up; a
  // failed liveness call on a live connection counts as a hang.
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
  // Cases after a crash are neither sent nor counted.
  if (gone_) return;
  SCOPED_TRACE(group_ + ": " + name);
  case_start_ = std::chrono::steady_clock::now();
  const driver::MethodReply reply = run_.driver().Invoke(channel, method, arguments, kAnswerTime);
  const bool answered = reply.kind != driver::MethodReply::Kind::kNoReply;
  // A malformed reply still counts as answered for the figures, but fails the test here.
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
  // No reply at all is a hang, left to Settle; any reply that came must be the empty one.
  if (reply) {
    EXPECT_TRUE(reply->empty()) << "a reply of " << reply->size() << " bytes to bytes that are no call";
  }
  Settle(name, reply.has_value());
}

void HostileGroup::RawMessage(const std::string& name, const std::string& channel,
                              std::vector<uint8_t> bytes,
                              const std::function<void(const driver::MessageAnswer&)>& check) {
  if (gone_) return;
  SCOPED_TRACE(group_ + ": " + name);
  case_start_ = std::chrono::steady_clock::now();
  const driver::MessageAnswer answer =
      driver::SendBasicMessageBytes(run_.driver(), channel, std::move(bytes), kAnswerTime);
  const bool answered = answer.kind != driver::MessageAnswer::Kind::kNoReply;
  EXPECT_NE(answer.kind, driver::MessageAnswer::Kind::kMalformed);
  // Unlike Call and Message, the check here has no default and runs on every answer, so it must be
  // given.
  if (answered) check(answer);
  Settle(name, answered);
}

void HostileGroup::CheckDisk(const std::string& name) {
  for (const std::filesystem::path& file : FilesWithSecrets(run_.folder().root())) {
    // insert reports false for a path already seen, so a file that keeps holding a secret counts
    // as one leak across all cases and the final check.
    if (!files_seen_.insert(file).second) continue;
    ++leaks_;
    ADD_FAILURE() << group_ << ": a secret stayed on disk in " << Utf8Path(file) << " after case '"
                  << Shown(name) << "'";
  }
}

int HostileGroup::ForgedLines(const std::string& output, const char* which) {
  // Built once on first use and shared by every group; a line that begins with two forged starts
  // counts twice.
  static const std::vector<std::string> forged = ForgedLineStarts();
  int found = 0;
  for (const std::string& line : SplitLines(output)) {
    for (const std::string& start : forged) {
      if (line.compare(0, start.size(), start) == 0) {
        ++found;
        ADD_FAILURE() << group_ << ": a forged line in " << which << ": " << Shown(line);
      }
    }
  }
  return found;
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
    // Fields are joined so that one search covers the command line, the working folder and each
    // argument; a single record can count as both an injection and a leak.
    std::string text = record.command_line + "\n" + record.current_directory;
    for (const std::string& arg : record.argv) text += "\n" + arg;
    if (Holds(text, kInjectMark) || Holds(text, expanded)) {
      ++injections;
      ADD_FAILURE() << group_ << ": injected text reached " << record.tool << ": "
                    << Shown(record.command_line);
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
  const int forged = ForgedLines(out, "standard output") + ForgedLines(err, "standard error");
  // Nothing that held a secret stays on disk once its start has failed or
  // its connection has ended.
  CheckDisk("the last");
  // The printed leaks add the disk leaks counted over all cases to this call's record and output
  // leaks.
  leaks += leaks_;
  std::printf(
      "[hostile] %s: %d cases in %d calls, %d crashes, %d hangs, %d leaks, %d injections, "
      "%d forged lines, %zu records; slowest case %lld ms (%s)\n",
      group_.c_str(), cases(), cases_, crashes_, hangs_, leaks, injections, forged, records.size(),
      static_cast<long long>(slowest_.count()), slowest_case_.c_str());
  std::fflush(stdout);
}

}  // namespace kelvor::e2e::hostile
