// kelvor_ui: a console user interface for KELVOR. It starts KELVOR.exe with
// the test driver's address in its environment and plays the Flutter side
// from commands read from the command line, script files or standard input.
// See docs/console_ui.md.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "flutter/standard_message_codec.h"
#include "kelvor/driver.h"
#include "kelvor/value_text.h"
#include "ui_script.h"

namespace kelvor::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Total time StartCommand polls for the engine to connect after the child has started.
constexpr auto kConnectTimeout = 20s;
// Length of each of Finish's waits after a close or a kill; Finish can wait twice.
constexpr DWORD kCloseAtEndMs = 15000;
// The title that Finish and the close command look for among top-level windows.
constexpr wchar_t kWindowTitle[] = L"ORMELA";

// The first call has no output buffer and returns the UTF-8 byte count; a zero count, as on a
// failed conversion, gives an empty string.
std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

// Same two-pass sizing as WideToUtf8, in the other direction; a zero count gives an empty string.
std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size > 0 ? static_cast<size_t>(size) : 0, L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

// Wraps the text as a string value so that its quoting comes from the same value-text formatter
// used for every other value.
std::string Quoted(const std::string& text) {
  return driver::FormatValueText(flutter::EncodableValue(text));
}

// Builds one line per event: "event <channel> " followed by the value, by an error with quoted
// code and message plus details, or by "end". Malformed, and any kind not listed, falls past the
// switch to "malformed".
std::string FormatEvent(const std::string& channel, const driver::Event& event) {
  std::string line = "event " + channel + " ";
  switch (event.kind) {
    case driver::Event::Kind::kSuccess:
      return line + driver::FormatValueText(event.value);
    case driver::Event::Kind::kError:
      return line + "error " + Quoted(event.error_code) + " " + Quoted(event.error_message) + " " +
             driver::FormatValueText(event.error_details);
    case driver::Event::Kind::kEnd:
      return line + "end";
    case driver::Event::Kind::kMalformed:
      break;
  }
  return line + "malformed";
}

// Same shape as FormatEvent, for method replies. Error replies are still formatted here;
// PrintReply decides which kinds count as failure.
std::string FormatReply(const driver::MethodReply& reply) {
  switch (reply.kind) {
    case driver::MethodReply::Kind::kSuccess:
      return "reply " + driver::FormatValueText(reply.value);
    case driver::MethodReply::Kind::kError:
      return "reply error " + Quoted(reply.error_code) + " " + Quoted(reply.error_message) + " " +
             driver::FormatValueText(reply.error_details);
    case driver::MethodReply::Kind::kNotImplemented:
      return "reply not-implemented";
    case driver::MethodReply::Kind::kNoReply:
      return "reply none";
    case driver::MethodReply::Kind::kMalformed:
      break;
  }
  return "reply malformed";
}

// The event name is written as it is and each field is quoted, so a field that contains spaces
// stays one unit.
std::string FormatReport(const driver::Report& report) {
  std::string line = "report ";
  line += report.event;
  for (const std::string& field : report.fields) {
    line += ' ';
    line += Quoted(field);
  }
  return line;
}

// Accepts only 1 to 9 ASCII digits, so the largest value, 999999999, fits in uint32_t without
// overflow. Signs, spaces and an empty word give nullopt. For "250" the value runs 2, then 25,
// then 250.
std::optional<uint32_t> ParseMilliseconds(const std::string& word) {
  if (word.empty() || word.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// Whole lines to standard output as UTF-8, from any thread.
class Console {
 public:
  // The lock keeps lines from observer callbacks and from the command thread whole. Flushing each
  // line lets a reader on a pipe see it at once.
  void Line(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class Ui {
 public:
  // Observers are registered before any KELVOR starts, so no event, report or message from its
  // engine goes unseen. Events are printed and also kept in event_lines_, with a notify so that a
  // pending wait-event checks again. Reports print only in live mode, and raw messages print only
  // their channel and size.
  Ui() {
    driver_.SetEventObserver([this](const std::string& channel, const driver::Event& event) {
      std::string line = FormatEvent(channel, event);
      console_.Line(line);
      std::lock_guard<std::mutex> lock(events_mutex_);
      event_lines_.push_back(std::move(line));
      events_changed_.notify_all();
    });
    driver_.SetReportObserver([this](const driver::Report& report) {
      if (live_reports_) console_.Line(FormatReport(report));
    });
    driver_.SetMessageObserver([this](const driver::IncomingMessage& message) {
      console_.Line("message " + message.channel + " " + std::to_string(message.data.size()) +
                    " bytes");
    });
    console_.Line("driver " + driver_.address());
  }

  // False when the command failed.
  bool Execute(std::string_view line) {
    // Each command is echoed first, so that output lines can be matched to the command that caused
    // them.
    console_.Line("> " + std::string(Trim(line)));
    // The first word picks the handler, and the rest of the line goes to that handler unparsed.
    auto [name, rest] = TakeWord(line);
    const auto command = Commands().find(name);
    if (command == Commands().end()) return Fail("unknown command \"" + name + "\" (try help)");
    return (this->*command->second.handler)(rest);
  }

  bool quit_requested() const { return quit_; }

  // Closes a KELVOR that is still running: the UI owns what it started.
  void Finish() {
    // Nothing to do when no child was started or when it has already ended.
    if (!child_ || !child_->running()) return;
    // A window close is tried first; the process is killed only when no matching window exists.
    if (!PostCloseToWindow(kWindowTitle, child_->pid())) {
      console_.Line("no window to close: terminating KELVOR");
      child_->Terminate();
    }
    if (std::optional<DWORD> code = child_->WaitForExit(kCloseAtEndMs)) {
      console_.Line("exit " + std::to_string(*code));
      return;
    }
    // The process is killed after the first wait runs out. The result of the second wait is
    // ignored, so Finish can take up to twice kCloseAtEndMs.
    console_.Line("KELVOR did not end: terminating it");
    child_->Terminate();
    child_->WaitForExit(kCloseAtEndMs);
  }

 private:
  using Handler = bool (Ui::*)(std::string_view);
  struct Command {
    Handler handler;
    const char* usage;
  };

  // Built once, on first use. As a std::map it is ordered by name, so help lists the commands
  // alphabetically.
  static const std::map<std::string, Command>& Commands() {
    static const std::map<std::string, Command> commands = {
        {"start", {&Ui::StartCommand, "start <KELVOR.exe> [arguments...]"}},
        {"env", {&Ui::EnvCommand, "env NAME=VALUE"}},
        {"path-prefix", {&Ui::PathPrefixCommand, "path-prefix <folder>"}},
        {"cwd", {&Ui::CwdCommand, "cwd <folder>"}},
        {"timeout", {&Ui::TimeoutCommand, "timeout <ms>"}},
        {"invoke", {&Ui::InvokeCommand, "invoke <channel> <method> [value]"}},
        {"message", {&Ui::MessageCommand, "message <channel> [value]"}},
        {"listen", {&Ui::ListenCommand, "listen <channel> [value]"}},
        {"cancel", {&Ui::CancelCommand, "cancel <channel> [value]"}},
        {"first-frame", {&Ui::FirstFrameCommand, "first-frame"}},
        {"wait", {&Ui::WaitCommand, "wait <ms>"}},
        {"wait-event", {&Ui::WaitEventCommand, "wait-event <ms> <text>"}},
        {"wait-report", {&Ui::WaitReportCommand, "wait-report <ms> <event> [text]"}},
        {"reports", {&Ui::ReportsCommand, "reports [live|quiet]"}},
        {"close", {&Ui::CloseCommand, "close [ms]"}},
        {"wait-exit", {&Ui::WaitExitCommand, "wait-exit [ms]"}},
        {"echo", {&Ui::EchoCommand, "echo <text>"}},
        {"help", {&Ui::HelpCommand, "help"}},
        {"quit", {&Ui::QuitCommand, "quit"}},
    };
    return commands;
  }

  bool Fail(const std::string& message) {
    console_.Line("error: " + message);
    return false;
  }

  // Prints the parse error itself, so callers only need to return false on nullopt.
  std::optional<flutter::EncodableValue> Value(std::string_view text) {
    std::string error;
    std::optional<flutter::EncodableValue> value = driver::ParseValueText(text, &error);
    if (!value) Fail("bad value: " + error);
    return value;
  }

  bool RequireConnection() {
    if (driver_.IsConnected()) return true;
    return Fail("no KELVOR is connected (start one first)");
  }

  bool StartCommand(std::string_view rest) {
    auto [program_word, arguments] = TakeWord(rest);
    if (program_word.empty()) return Fail("usage: start <KELVOR.exe> [arguments...]");
    if (child_ && child_->running()) return Fail("KELVOR is already running");
    // One Driver serves one KELVOR. Once a child has been started, even if it has since ended, or
    // once the driver has seen a disconnect, start is refused.
    if (child_ || driver_.HasDisconnected()) {
      return Fail("a driver serves one KELVOR run; start kelvor_ui again");
    }
    std::wstring program = Utf8ToWide(program_word);
    wchar_t full[MAX_PATH * 4];
    // Resolves a relative program name against the current folder; on failure the name is used as
    // given.
    if (GetFullPathNameW(program.c_str(), MAX_PATH * 4, full, nullptr) != 0) program = full;
    std::wstring folder = folder_;
    // Without a cwd command, the child runs in the folder that holds the program.
    if (folder.empty()) folder = program.substr(0, program.find_last_of(L"\\/"));

    std::vector<std::wstring> current;
    // The block is a run of null-terminated entries ended by an empty one, which stops the loop.
    if (wchar_t* block = GetEnvironmentStringsW()) {
      for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        current.emplace_back(entry);
      }
      FreeEnvironmentStringsW(block);
    }
    // A copy, so the driver address is added for this start only and is never stored in
    // overrides_.
    std::vector<std::wstring> overrides = overrides_;
    overrides.push_back(L"KELVOR_DRIVER_ADDRESS=" + Utf8ToWide(driver_.address()));
    const std::wstring environment =
        EnvironmentBlock(BuildEnvironment(current, overrides, path_prefix_));

    std::string error;
    child_ = ChildProcess::Start(program, Utf8ToWide(arguments), environment, folder, &error);
    if (!child_) return Fail("cannot start " + program_word + ": " + error);
    console_.Line("started pid " + std::to_string(child_->pid()));

    const auto deadline = Clock::now() + kConnectTimeout;
    // Polls in 100 ms slices and checks between them whether KELVOR has ended, so an early exit
    // fails within about 100 ms instead of after the whole kConnectTimeout.
    while (Clock::now() < deadline) {
      if (driver_.WaitForConnection(100ms)) {
        console_.Line("connected pid " + std::to_string(driver_.engine_pid()));
        return true;
      }
      if (std::optional<DWORD> code = child_->WaitForExit(0)) {
        console_.Line("exit " + std::to_string(*code));
        return Fail("KELVOR ended before its engine connected");
      }
    }
    return Fail("KELVOR's engine did not connect");
  }

  bool EnvCommand(std::string_view rest) {
    const std::string entry(Trim(rest));
    // find is checked first, so front() is reached only on a non-empty entry. "=X" is refused,
    // while "A=" is kept.
    if (entry.find('=') == std::string::npos || entry.front() == '=') {
      return Fail("usage: env NAME=VALUE");
    }
    overrides_.push_back(Utf8ToWide(entry));
    return true;
  }

  bool PathPrefixCommand(std::string_view rest) {
    const std::wstring folder = Utf8ToWide(TakeWord(rest).first);
    if (folder.empty()) return Fail("usage: path-prefix <folder>");
    // Each new folder goes in front: path-prefix A followed by path-prefix B gives "B;A".
    path_prefix_ = path_prefix_.empty() ? folder : folder + L";" + path_prefix_;
    return true;
  }

  bool CwdCommand(std::string_view rest) {
    // An empty word clears folder_, so start falls back to the program's own folder.
    folder_ = Utf8ToWide(TakeWord(rest).first);
    return true;
  }

  bool TimeoutCommand(std::string_view rest) {
    std::optional<uint32_t> ms = ParseMilliseconds(TakeWord(rest).first);
    if (!ms) return Fail("usage: timeout <ms>");
    timeout_ = std::chrono::milliseconds(*ms);
    return true;
  }

  bool InvokeCommand(std::string_view rest) {
    auto [channel, after_channel] = TakeWord(rest);
    auto [method, value_text] = TakeWord(after_channel);
    if (channel.empty() || method.empty()) return Fail("usage: invoke <channel> <method> [value]");
    // The value is parsed before the connection is checked, so a bad value is reported even with
    // no KELVOR connected; listen and cancel keep the same order.
    std::optional<flutter::EncodableValue> arguments = Value(value_text);
    if (!arguments || !RequireConnection()) return false;
    return PrintReply(driver_.Invoke(channel, method, *arguments, timeout_));
  }

  bool ListenCommand(std::string_view rest) {
    auto [channel, value_text] = TakeWord(rest);
    if (channel.empty()) return Fail("usage: listen <channel> [value]");
    std::optional<flutter::EncodableValue> arguments = Value(value_text);
    if (!arguments || !RequireConnection()) return false;
    return PrintReply(driver_.Listen(channel, *arguments, timeout_));
  }

  bool CancelCommand(std::string_view rest) {
    auto [channel, value_text] = TakeWord(rest);
    if (channel.empty()) return Fail("usage: cancel <channel> [value]");
    std::optional<flutter::EncodableValue> arguments = Value(value_text);
    if (!arguments || !RequireConnection()) return false;
    return PrintReply(driver_.Cancel(channel, *arguments, timeout_));
  }

  bool PrintReply(const driver::MethodReply& reply) {
    console_.Line(FormatReply(reply));
    // Only a missing reply fails the command. Error and not-implemented replies are printed and
    // count as success.
    if (reply.kind == driver::MethodReply::Kind::kNoReply) return Fail("no reply");
    return true;
  }

  bool MessageCommand(std::string_view rest) {
    auto [channel, value_text] = TakeWord(rest);
    if (channel.empty()) return Fail("usage: message <channel> [value]");
    std::optional<flutter::EncodableValue> value = Value(value_text);
    if (!value || !RequireConnection()) return false;
    const auto& codec = flutter::StandardMessageCodec::GetInstance();
    // The value is encoded with the standard codec, and the reply is decoded with the same codec;
    // nullopt is treated as no reply.
    std::optional<std::vector<uint8_t>> reply =
        driver_.SendRaw(channel, *codec.EncodeMessage(*value), timeout_);
    if (!reply) return Fail("no reply");
    // An empty reply is printed as such and not passed to the decoder.
    if (reply->empty()) {
      console_.Line("reply empty");
      return true;
    }
    std::unique_ptr<flutter::EncodableValue> decoded = codec.DecodeMessage(*reply);
    console_.Line(decoded ? "reply " + driver::FormatValueText(*decoded)
                          : "reply " + std::to_string(reply->size()) + " bytes, not decodable");
    return true;
  }

  bool FirstFrameCommand(std::string_view) {
    if (!RequireConnection()) return false;
    // Fail returns false, so the command fails after its message is printed.
    return driver_.SendFirstFrame() || Fail("the first frame could not be sent");
  }

  bool WaitCommand(std::string_view rest) {
    std::optional<uint32_t> ms = ParseMilliseconds(TakeWord(rest).first);
    if (!ms) return Fail("usage: wait <ms>");
    std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    return true;
  }

  // Matches events after the one the previous wait-event matched, so that
  // successive waits follow the order of the events.
  bool WaitEventCommand(std::string_view rest) {
    auto [ms_word, text_view] = TakeWord(rest);
    std::optional<uint32_t> ms = ParseMilliseconds(ms_word);
    const std::string text(text_view);
    if (!ms || text.empty()) return Fail("usage: wait-event <ms> <text>");
    std::unique_lock<std::mutex> lock(events_mutex_);
    const bool matched =
        events_changed_.wait_for(lock, std::chrono::milliseconds(*ms), [&] {
          for (size_t i = event_cursor_; i < event_lines_.size(); ++i) {
            if (event_lines_[i].find(text) != std::string::npos) {
              event_cursor_ = i + 1;
              return true;
            }
          }
          return false;
        });
    // Released before any printing, so the event observer is not held up while the failure is
    // reported.
    lock.unlock();
    if (!matched) return Fail("no event with \"" + text + "\" within " + ms_word + " ms");
    return true;
  }

  bool WaitReportCommand(std::string_view rest) {
    auto [ms_word, after_ms] = TakeWord(rest);
    auto [event, text_view] = TakeWord(after_ms);
    std::optional<uint32_t> ms = ParseMilliseconds(ms_word);
    const std::string text(text_view);
    if (!ms || event.empty()) return Fail("usage: wait-report <ms> <event> [text]");
    std::optional<driver::Report> report = driver_.WaitForReport(
        [&](const driver::Report& candidate) {
          // The event name must match exactly. The optional text may match part of any field;
          // without text, any report with that event qualifies.
          if (candidate.event != event) return false;
          if (text.empty()) return true;
          for (const std::string& field : candidate.fields) {
            if (field.find(text) != std::string::npos) return true;
          }
          return false;
        },
        std::chrono::milliseconds(*ms));
    if (!report) return Fail("no report " + event + " within " + ms_word + " ms");
    console_.Line(FormatReport(*report));
    return true;
  }

  bool ReportsCommand(std::string_view rest) {
    const std::string mode = TakeWord(rest).first;
    // live and quiet only switch the printing of incoming reports. With no word, the reports the
    // driver holds are listed; any other word fails.
    if (mode == "live" || mode == "quiet") {
      live_reports_ = mode == "live";
      return true;
    }
    if (!mode.empty()) return Fail("usage: reports [live|quiet]");
    for (const driver::Report& report : driver_.reports()) console_.Line(FormatReport(report));
    return true;
  }

  bool CloseCommand(std::string_view rest) {
    const std::string ms_word = TakeWord(rest).first;
    // Without a word the limit is 15000 ms; wait-exit uses the same default.
    std::optional<uint32_t> ms = ms_word.empty() ? std::optional<uint32_t>(15000)
                                                 : ParseMilliseconds(ms_word);
    if (!ms) return Fail("usage: close [ms]");
    const auto deadline = Clock::now() + std::chrono::milliseconds(*ms);
    // With no child the pid is 0, so a window with this title from any process is closed.
    const DWORD pid = child_ ? child_->pid() : 0;
    // The window may still be on its way while KELVOR starts.
    while (!PostCloseToWindow(kWindowTitle, pid)) {
      // Retries every 20 ms until the deadline passes or until the started KELVOR has ended.
      if (Clock::now() >= deadline || (child_ && !child_->running())) {
        return Fail("no window titled ORMELA to close");
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!child_) {
      console_.Line("closed");
      return true;
    }
    // The same deadline bounds the wait for exit, so the whole command takes at most ms.
    return WaitExit(deadline);
  }

  bool WaitExitCommand(std::string_view rest) {
    const std::string ms_word = TakeWord(rest).first;
    std::optional<uint32_t> ms = ms_word.empty() ? std::optional<uint32_t>(15000)
                                                 : ParseMilliseconds(ms_word);
    if (!ms) return Fail("usage: wait-exit [ms]");
    // WaitExit dereferences child_, so both of its callers check first that a child exists.
    if (!child_) return Fail("no KELVOR was started");
    return WaitExit(Clock::now() + std::chrono::milliseconds(*ms));
  }

  bool WaitExit(Clock::time_point deadline) {
    // The time left is clamped at zero, so a deadline that has passed gives a non-blocking check:
    // 30 ms late gives -30, which becomes 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    std::optional<DWORD> code =
        child_->WaitForExit(static_cast<DWORD>(std::max<int64_t>(0, left.count())));
    if (!code) return Fail("KELVOR has not ended");
    console_.Line("exit " + std::to_string(*code));
    return true;
  }

  bool EchoCommand(std::string_view rest) {
    console_.Line(std::string(rest));
    return true;
  }

  bool HelpCommand(std::string_view) {
    for (const auto& [name, command] : Commands()) console_.Line(std::string("  ") + command.usage);
    return true;
  }

  bool QuitCommand(std::string_view) {
    // RunLines and wmain see this flag and stop reading commands; Finish still runs afterwards.
    quit_ = true;
    return true;
  }

  // Declared before the driver, whose observers use them, so that the
  // driver (and its reader thread) goes first.
  Console console_;
  std::mutex events_mutex_;
  std::condition_variable events_changed_;
  std::vector<std::string> event_lines_;
  // Index of the first event line that a wait-event may still match.
  size_t event_cursor_ = 0;
  // Atomic because the report observer reads it while commands may set it.
  std::atomic<bool> live_reports_{false};

  driver::Driver driver_;
  // Stays set after KELVOR ends, which is how start refuses a second run.
  std::optional<ChildProcess> child_;
  // NAME=VALUE entries from env commands, in the order given, passed to every start.
  std::vector<std::wstring> overrides_;
  std::wstring path_prefix_;
  std::wstring folder_;
  // Reply wait for invoke, listen, cancel and message, until a timeout command changes it.
  std::chrono::milliseconds timeout_{10000};
  bool quit_ = false;
};

// Feeds lines to the UI until one fails or asks to quit; false on failure.
bool RunLines(Ui& ui, const std::function<bool(std::string*)>& next_line) {
  std::string line;
  while (!ui.quit_requested() && next_line(&line)) {
    // Blank and comment lines are skipped without being echoed.
    if (IsBlankOrComment(line)) continue;
    // The first failing command ends this source and every later one.
    if (!ui.Execute(line)) return false;
  }
  return true;
}

std::function<bool(std::string*)> FileLines(FILE* file) {
  // Returns one line per call, with its trailing newline kept. first records that the prefix check
  // below is still due.
  return [file, first = true](std::string* line) mutable {
    line->clear();
    char buffer[4096];
    // Chunks are joined until one ends in a newline, so a line longer than the buffer stays whole;
    // a last line without a newline is returned at end of file.
    while (std::fgets(buffer, sizeof(buffer), file) != nullptr) {
      *line += buffer;
      if (!line->empty() && line->back() == '\n') break;
    }
    // A three-byte prefix is removed from the first line only.
    if (first && line->rfind("\xEF\xBB\xBF", 0) == 0) line->erase(0, 3);
    first = false;
    // A blank line still holds its newline, so only end of file gives an empty string and stops
    // RunLines.
    return !line->empty();
  };
}

void PrintUsage() {
  std::puts(
      "usage: kelvor_ui [-e COMMAND]... [-f SCRIPT]... [-]\n"
      "  -e COMMAND  run one command\n"
      "  -f SCRIPT   run the commands of a file, one a line\n"
      "  -           run commands read from standard input\n"
      "Without -e, -f or -, commands are read from standard input.\n"
      "Type \"help\" for the commands.");
}

}  // namespace
}  // namespace kelvor::ui

int wmain(int argc, wchar_t** argv) {
  using namespace kelvor::ui;
  struct Source {
    char kind;  // 'e', 'f' or '-'
    std::wstring text;
  };
  std::vector<Source> sources;
  // -e and -f take the next argument. Either one given as the last argument has nothing to take,
  // so it falls to the usage error with exit code 2.
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if ((argument == L"-e" || argument == L"-f") && i + 1 < argc) {
      // argument[1] is 'e' or 'f' and becomes the source kind.
      sources.push_back({static_cast<char>(argument[1]), argv[++i]});
    } else if (argument == L"-") {
      sources.push_back({'-', L""});
    } else if (argument == L"-h" || argument == L"--help") {
      PrintUsage();
      return 0;
    } else {
      PrintUsage();
      return 2;
    }
  }
  // With no sources given, commands come from standard input.
  if (sources.empty()) sources.push_back({'-', L""});

  try {
    // Sources run in command-line order against one Ui, so settings and the started KELVOR carry
    // over from one source to the next.
    Ui ui;
    bool ok = true;
    for (const Source& source : sources) {
      if (!ok || ui.quit_requested()) break;
      if (source.kind == 'e') {
        const std::string command = WideToUtf8(source.text);
        // A blank or comment -e counts as success without being run.
        ok = IsBlankOrComment(command) || ui.Execute(command);
      } else if (source.kind == 'f') {
        // Opened in binary mode; the unique_ptr closes the file when this branch ends.
        std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(source.text.c_str(), L"rb"), &std::fclose);
        if (!file) {
          // A file that cannot be opened stops every remaining source, but Finish below still
          // runs.
          std::fprintf(stdout, "error: cannot open %s\n", WideToUtf8(source.text).c_str());
          ok = false;
          break;
        }
        ok = RunLines(ui, FileLines(file.get()));
      } else {
        ok = RunLines(ui, FileLines(stdin));
      }
    }
    // Runs after success, failure or quit, so a KELVOR that is still running is closed before
    // exit. The result is 0 on success and 1 on any failure.
    ui.Finish();
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stdout, "error: %s\n", error.what());
    return 1;
  }
}
