// The native log as the user interface sees it through its channel: the
// backlog, its bound, listeners coming and going, and the line format.
#include "native_log.h"
#include "native_log_line.h"

#include <gtest/gtest.h>

#include <flutter/method_result_functions.h>
#include <flutter/standard_method_codec.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using flutter::EncodableValue;

// Channel name the log registers its handler under. HasHandler, Call and TakeEvents all look it up
// by this name, so the log must attach on exactly this name for the fake to see it.
constexpr char kChannel[] = "kelvor_native_log";

// The fake encodes listen and cancel, and decodes replies and events, with the shared standard
// codec, so its bytes match what the log's channel produces.
const flutter::StandardMethodCodec& Codec() { return flutter::StandardMethodCodec::GetInstance(); }

// Plays the engine's messenger: keeps the handlers, records what is sent
// (from any thread) and delivers listen and cancel as the user interface.
class FakeMessenger : public flutter::BinaryMessenger {
 public:
  // May run on the writer threads of the concurrent test, so it appends under the lock. The reply
  // callback is dropped because events expect no reply. Send is const in the interface, which is
  // why mutex_ and sent_ are mutable.
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            flutter::BinaryReply) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    sent_.push_back({channel, std::vector<uint8_t>(message, message + size)});
  }

  // Counts every registration and every removal, so a test can prove that a second attach
  // registered nothing. A null handler erases the channel entry, which is how HasHandler observes
  // Detach.
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override {
    ++handler_changes_;
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  bool HasHandler() const { return handlers_.count(kChannel) != 0; }
  int handler_changes() const { return handler_changes_; }

  // True when the call was answered with a success envelope.
  bool Call(const std::string& method) {
    // Listen and cancel carry no arguments, so the call is built with a null argument.
    flutter::MethodCall<EncodableValue> call(method, nullptr);
    auto message = Codec().EncodeMethodCall(call);
    bool success = false;
    // at() throws if the log has no handler on kChannel, for example after Detach. success is set
    // only if the handler answers through the reply callback while this call is running.
    handlers_.at(kChannel)(message->data(), message->size(),
                           [&](const uint8_t* reply, size_t reply_size) {
                             flutter::MethodResultFunctions<EncodableValue> result(
                                 [&](const EncodableValue*) { success = true; }, nullptr, nullptr);
                             Codec().DecodeAndProcessResponseEnvelope(reply, reply_size, &result);
                           });
    return success;
  }
  bool Listen() { return Call("listen"); }
  bool Cancel() { return Call("cancel"); }

  // The string events sent on the log's channel since the last call.
  std::vector<std::string> TakeEvents() {
    // Swapping under the lock takes the whole batch and empties sent_ in one step. Events sent
    // after the swap wait for the next TakeEvents, and decoding outside the lock never blocks a
    // concurrent Send.
    std::vector<Sent> sent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sent.swap(sent_);
    }
    std::vector<std::string> events;
    for (const Sent& message : sent) {
      // Anything the log sends on another channel counts as a stray message and fails here.
      EXPECT_EQ(message.channel, kChannel);
      // Each event must be a success envelope holding a string. An error envelope, or an empty
      // reply (decoded as not-implemented and read here as end of stream), records a failure
      // instead.
      flutter::MethodResultFunctions<EncodableValue> result(
          [&](const EncodableValue* value) {
            // An ASSERT inside the lambda returns only from the lambda: the failure is recorded
            // and the event is not pushed.
            ASSERT_NE(value, nullptr);
            ASSERT_TRUE(std::holds_alternative<std::string>(*value));
            events.push_back(std::get<std::string>(*value));
          },
          [&](const std::string& code, const std::string&, const EncodableValue*) {
            ADD_FAILURE() << "error event " << code;
          },
          [&]() { ADD_FAILURE() << "end of stream"; });
      Codec().DecodeAndProcessResponseEnvelope(message.bytes.data(), message.bytes.size(),
                                               &result);
    }
    return events;
  }

 private:
  // Keeps its own copy of the channel name and the message bytes, so they can be decoded after
  // Send has returned.
  struct Sent {
    std::string channel;
    std::vector<uint8_t> bytes;
  };
  // Guards sent_ only. It is mutable so that the const Send can lock it.
  mutable std::mutex mutex_;
  mutable std::vector<Sent> sent_;
  std::map<std::string, flutter::BinaryMessageHandler> handlers_;
  // Number of SetMessageHandler calls, counting both registrations and removals.
  int handler_changes_ = 0;
};

// The part of a line after its time stamp.
std::string Untimed(const std::string& line) { return line.size() > 13 ? line.substr(13) : ""; }

std::vector<std::string> Untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> result;
  // A stamp is "HH:MM:SS.mmm" (12 characters) plus a blank, so substr(13) leaves the tag onward.
  // For example, "13:05:09.007 [t] up" becomes "[t] up". A line of 13 characters or fewer becomes
  // empty.
  for (const std::string& line : lines) result.push_back(Untimed(line));
  return result;
}

// Every test starts with the log attached to a fresh fake. TearDown detaches, so the log gives up
// its channel before the fixture's members are destroyed.
class NativeLogTest : public testing::Test {
 protected:
  void SetUp() override { log_.AttachChannel(&messenger_); }
  void TearDown() override { log_.Detach(); }

  // messenger_ is declared before log_, so it is built first and destroyed last, and it still
  // exists while the log is torn down.
  FakeMessenger messenger_;
  NativeLog log_;
};

// With no listener, writes are held rather than sent. The first listen replays them, oldest first,
// each with a stamp.
TEST_F(NativeLogTest, LinesBeforeTheFirstListenArriveOnListenOldestFirst) {
  log_.Write("OpenVPN/native", "first");
  log_.Write("HomeGateway", "second");
  log_.Write("WireGuard/native", "third");
  EXPECT_TRUE(messenger_.TakeEvents().empty());

  ASSERT_TRUE(messenger_.Listen());
  const std::vector<std::string> events = messenger_.TakeEvents();
  EXPECT_EQ(Untimed(events), (std::vector<std::string>{"[OpenVPN/native] first",
                                                       "[HomeGateway] second",
                                                       "[WireGuard/native] third"}));
  // Two-digit hour, minute and second, three-digit milliseconds, the tag in brackets, one blank,
  // then the message.
  const std::regex format(R"(^\d\d:\d\d:\d\d\.\d\d\d \[[^\]]*\] .*$)");
  for (const std::string& line : events) EXPECT_TRUE(std::regex_match(line, format)) << line;

  // Replayed once: a listener that comes back gets nothing old.
  ASSERT_TRUE(messenger_.Cancel());
  // The backlog was drained by the first replay, so listening again sends nothing.
  ASSERT_TRUE(messenger_.Listen());
  EXPECT_TRUE(messenger_.TakeEvents().empty());
}

TEST_F(NativeLogTest, StampIsTheLocalTimeOfTheWrite) {
  SYSTEMTIME before{};
  SYSTEMTIME after{};
  // The two readings bracket the write, so the stamp must lie between them.
  GetLocalTime(&before);
  log_.Write("NaiveProxy/native", "stamped");
  GetLocalTime(&after);
  ASSERT_TRUE(messenger_.Listen());
  const std::vector<std::string> events = messenger_.TakeEvents();
  ASSERT_EQ(events.size(), 1u);

  // Milliseconds since midnight. For 13:05:09.007: ((13*60+5)*60+9)*1000+7 = 47109007.
  auto ms_of_day = [](const SYSTEMTIME& t) {
    return ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
  };
  int hours = 0, minutes = 0, seconds = 0, millis = 0;
  // Reads the four numbers at the start of the line. Any count other than 4 means the stamp is not
  // in the expected shape.
  ASSERT_EQ(std::sscanf(events[0].c_str(), "%d:%d:%d.%d", &hours, &minutes, &seconds, &millis), 4);
  const int stamp = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
  // If after is earlier than before, the clock passed midnight between the readings and the range
  // check cannot hold.
  if (ms_of_day(after) < ms_of_day(before)) GTEST_SKIP() << "the write straddled midnight";
  EXPECT_GE(stamp, ms_of_day(before)) << events[0];
  EXPECT_LE(stamp, ms_of_day(after)) << events[0];
}

TEST_F(NativeLogTest, BacklogKeepsTheNewest1024Lines) {
  for (int i = 1; i <= 1025; ++i) log_.Write("t", "line " + std::to_string(i));
  ASSERT_TRUE(messenger_.Listen());
  const std::vector<std::string> events = Untimed(messenger_.TakeEvents());
  ASSERT_EQ(events.size(), 1024u);
  for (size_t i = 0; i < events.size(); ++i) {
    ASSERT_EQ(events[i], "[t] line " + std::to_string(i + 2));
  }
}

TEST_F(NativeLogTest, LiveLinesAreSentOnceAndNeverReplayed) {
  ASSERT_TRUE(messenger_.Listen());
  log_.Write("t", "live");
  // A line written while a listener is attached is sent at once and is not kept for later replay.
  EXPECT_EQ(Untimed(messenger_.TakeEvents()), std::vector<std::string>{"[t] live"});

  ASSERT_TRUE(messenger_.Cancel());
  ASSERT_TRUE(messenger_.Listen());
  EXPECT_TRUE(messenger_.TakeEvents().empty());
}

TEST_F(NativeLogTest, LinesAfterACancelWaitForTheNextListener) {
  ASSERT_TRUE(messenger_.Listen());
  ASSERT_TRUE(messenger_.Cancel());
  for (int i = 1; i <= 1030; ++i) log_.Write("t", std::to_string(i));
  EXPECT_TRUE(messenger_.TakeEvents().empty());

  ASSERT_TRUE(messenger_.Listen());
  const std::vector<std::string> events = Untimed(messenger_.TakeEvents());
  ASSERT_EQ(events.size(), 1024u);
  EXPECT_EQ(events.front(), "[t] 7");
  EXPECT_EQ(events.back(), "[t] 1030");
}

// The engine's channel cancels the first listener itself; what matters is
// that the log keeps exactly one sink, so no line goes out twice.
TEST_F(NativeLogTest, SecondListenReplacesTheFirstListener) {
  log_.Write("t", "held");
  // "held" is replayed on the first listen. The second listen finds an empty backlog, and "after"
  // goes out once, live.
  ASSERT_TRUE(messenger_.Listen());
  ASSERT_TRUE(messenger_.Listen());
  log_.Write("t", "after");
  EXPECT_EQ(Untimed(messenger_.TakeEvents()),
            (std::vector<std::string>{"[t] held", "[t] after"}));
}

TEST_F(NativeLogTest, DetachDropsListenerChannelAndBacklog) {
  // Detach also empties the backlog, so "before detach" is gone. Lines written while detached are
  // kept and replayed after the next attach and listen.
  log_.Write("t", "before detach");
  log_.Detach();
  EXPECT_FALSE(messenger_.HasHandler());
  log_.Write("t", "while detached");

  log_.AttachChannel(&messenger_);
  ASSERT_TRUE(messenger_.Listen());
  EXPECT_EQ(Untimed(messenger_.TakeEvents()), std::vector<std::string>{"[t] while detached"});
}

TEST_F(NativeLogTest, DetachWhileListeningStopsTheEvents) {
  ASSERT_TRUE(messenger_.Listen());
  log_.Detach();
  // Even though a listener was active, nothing reaches the messenger once the log has detached.
  log_.Write("t", "unseen");
  EXPECT_TRUE(messenger_.TakeEvents().empty());
}

TEST_F(NativeLogTest, SecondAttachKeepsTheChannelAndItsListener) {
  ASSERT_TRUE(messenger_.Listen());
  // An unchanged count proves the second attach neither removed nor re-registered the handler, so
  // the earlier listener still gets the live line.
  const int changes = messenger_.handler_changes();
  log_.AttachChannel(&messenger_);
  EXPECT_EQ(messenger_.handler_changes(), changes);
  log_.Write("t", "still listened");
  EXPECT_EQ(Untimed(messenger_.TakeEvents()), std::vector<std::string>{"[t] still listened"});
}

// Writers on several threads while a listener comes: every line arrives
// exactly once, each writer's lines in its order.
TEST_F(NativeLogTest, ConcurrentWritersLoseAndRepeatNothing) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // The writers are already running when Listen is called. Some of their lines come by replay
    // and some live, so the check covers the handover between the two.
    writers.emplace_back([this, t] {
      const std::string tag = std::string("w").append(std::to_string(t));
      for (int i = 0; i < kLines; ++i) log_.Write(tag, std::to_string(i));
    });
  }
  ASSERT_TRUE(messenger_.Listen());
  for (std::thread& writer : writers) writer.join();

  // Maps each tag to the index it expects next. A gap, a repeat or an out-of-order line from one
  // writer makes the comparison fail.
  std::map<std::string, int> next;
  for (const std::string& line : Untimed(messenger_.TakeEvents())) {
    // The tags "w0" to "w3" contain no "] ", so the first match ends the tag.
    const size_t close = line.find("] ");
    ASSERT_NE(close, std::string::npos) << line;
    const std::string tag = line.substr(1, close - 1);
    EXPECT_EQ(line.substr(close + 2), std::to_string(next[tag]++)) << line;
  }
  // All four writers must appear, each with every one of its 200 lines.
  ASSERT_EQ(next.size(), static_cast<size_t>(kThreads));
  for (const auto& [tag, count] : next) EXPECT_EQ(count, kLines) << tag;
}

// Standard output of this process, caught in a file for the scope's life.
class CapturedStdout {
 public:
  // Flushing first keeps earlier buffered output out of the file. _dup saves the console
  // descriptor, and _dup2 points stdout's descriptor at the file. The extra descriptor is closed
  // because the duplicate keeps the file open. The process id keeps the file name per process.
  CapturedStdout() {
    file_ = std::filesystem::temp_directory_path() /
            ("kelvor_native_log_stdout_" + std::to_string(GetCurrentProcessId()) + ".txt");
    std::fflush(stdout);
    saved_ = _dup(_fileno(stdout));
    const int target = _open(file_.string().c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
    _dup2(target, _fileno(stdout));
    _close(target);
  }
  // Restores the console if Text did not, then deletes the file. A failed delete is ignored.
  ~CapturedStdout() {
    Restore();
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }
  // Restore flushes stdout first, so everything written is in the file before it is read. Output
  // after this call goes to the console again.
  std::string Text() {
    Restore();
    std::ifstream in(file_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // saved_ of -1 means there is nothing to restore, so a second call, from Text and then the
  // destructor, does nothing.
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    _dup2(saved_, _fileno(stdout));
    _close(saved_);
    saved_ = -1;
  }
  std::filesystem::path file_;
  int saved_ = -1;
};

TEST_F(NativeLogTest, EveryLineAlsoGoesToStandardOutput) {
  std::string console;
  {
    CapturedStdout captured;
    log_.Write("HomeGateway", "to the console");
    ASSERT_TRUE(messenger_.Listen());
    log_.Write("HomeGateway", "and the listener");
    console = captured.Text();
  }
  // Both lines reach stdout, before and after the listener came. \r?\n accepts either line end.
  const std::regex expected(
      R"(^\d\d:\d\d:\d\d\.\d\d\d \[HomeGateway\] to the console\r?\n)"
      R"(\d\d:\d\d:\d\d\.\d\d\d \[HomeGateway\] and the listener\r?\n$)");
  EXPECT_TRUE(std::regex_match(console, expected)) << console;
  EXPECT_EQ(messenger_.TakeEvents().size(), 2u);
}

// An outside value with line breaks (an engine's output, a connection's
// name) stays one line on the channel and on the console, so it cannot
// forge a line of its own.
TEST_F(NativeLogTest, MessageWithLineBreaksIsOneEscapedLine) {
  std::string console;
  {
    CapturedStdout captured;
    ASSERT_TRUE(messenger_.Listen());
    log_.Write("OpenVPN/stdout", "two\nlines\r\n12:00:00.000 [NaiveProxy/native] connected!");
    console = captured.Text();
  }
  const std::string escaped = "[OpenVPN/stdout] two\\nlines\\r\\n12:00:00.000 [NaiveProxy/native] connected!";
  EXPECT_EQ(Untimed(messenger_.TakeEvents()), std::vector<std::string>{escaped});
  // The output must hold more than just a stamp.
  ASSERT_GT(console.size(), 13u);
  // The only newline is the line's own terminator. A CR may appear only as part of a final CR LF.
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), 1) << console;
  EXPECT_EQ(std::count(console.begin(), console.end(), '\r'), console.ends_with("\r\n") ? 1 : 0) << console;
  // The leading blank ties the escaped text to the stamp that comes before it.
  EXPECT_NE(console.find(" " + escaped), std::string::npos) << console;
}

TEST(NativeLogInstanceTest, IsOneObjectAndWriteNativeLogWritesToIt) {
  FakeMessenger messenger;
  // Instance returns the same object on every call. WriteNativeLog writes through that object, and
  // the final Detach stops it from keeping this local messenger after the test.
  NativeLog& log = NativeLog::Instance();
  EXPECT_EQ(&log, &NativeLog::Instance());
  log.AttachChannel(&messenger);
  ASSERT_TRUE(messenger.Listen());
  WriteNativeLog("NaiveProxy/proc", "through the free function");
  EXPECT_EQ(Untimed(messenger.TakeEvents()),
            std::vector<std::string>{"[NaiveProxy/proc] through the free function"});
  log.Detach();
}

// Only the hour, minute and second of the tm are set.
TEST(NativeLogLineTest, FormatsTimeMillisecondsTagAndMessage) {
  struct Case {
    int hour, minute, second, millis;
    const char* tag;
    const char* message;
    const char* expected;
  };
  // Milliseconds pad to three digits (7 becomes 007, 40 becomes 040) and the time fields pad to
  // two. An empty tag and message still give "[] ". A "]" in the tag and a "%s" in the message
  // pass through unchanged. Newline, CR and tab become \n, \r and \t, and the escape byte becomes
  // \x1b.
  const Case cases[] = {
      {13, 5, 9, 7, "OpenVPN/native", "up", "13:05:09.007 [OpenVPN/native] up"},
      {0, 0, 0, 0, "t", "midnight", "00:00:00.000 [t] midnight"},
      {23, 59, 59, 999, "HomeGateway", "late", "23:59:59.999 [HomeGateway] late"},
      {9, 30, 0, 40, "", "", "09:30:00.040 [] "},
      {12, 0, 0, 100, "a] [b", "x\ny %s", "12:00:00.100 [a] [b] x\\ny %s"},
      {8, 1, 2, 3, "t\r", "\x1b[2Jgone\t", "08:01:02.003 [t\\r] \\x1b[2Jgone\\t"},
  };
  for (const Case& c : cases) {
    std::tm time{};
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(FormatNativeLogLine(time, c.millis, c.tag, c.message), c.expected);
  }
}

}  // namespace
