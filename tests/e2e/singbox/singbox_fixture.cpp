/*
 * Implements SingBoxTest. Prepare creates the KelvorRun and installs an observer that timestamps
 * each status-stream event into shared state. Launch waits for both channel handlers and
 * subscribes to the stream, and the other helpers call the method channel, read fake records, or
 * poll events and output. Prepare must run first, because every helper goes through run_ or
 * records_. Readers copy the event list under the shared mutex, so they see a snapshot while the
 * observer keeps appending.
 */
#include "singbox_fixture.h"

#include <cstdio>
#include <utility>

namespace kelvor::e2e {

// Status events carry six strings with the state word last; the static "?" lets a reference be
// returned for any other size.
const std::string& TimedEvent::word() const {
  static const std::string none = "?";
  return strings.size() == 6 ? strings[5] : none;
}

// wishes goes unescaped into kelvor_fake, so it must hold no quotes or backslashes;
// FakeConfig("exit-after 2000 3") ends with "kelvor_fake": "exit-after 2000 3"}.
std::string FakeConfig(const std::string& wishes) {
  return "{\"log\": {\"level\": \"info\"}, \"inbounds\": [{\"type\": \"tun\"}], \"kelvor_fake\": \"" +
         wishes + "\"}";
}

void SingBoxTest::TearDown() {
  // Output and events are printed only for a failed test, and only while run_ still exists.
  if (run_ && HasFailure()) {
    std::printf("---- KELVOR standard output ----\n%s\n", run_->Stdout().c_str());
    std::printf("---- KELVOR standard error ----\n%s\n", run_->Stderr().c_str());
    for (const TimedEvent& event : Events()) {
      std::string line;
      for (const std::string& text : event.strings) line += text + " ";
      std::printf("event: %s\n", line.c_str());
    }
  }
  // Clearing the observer before the reset stops any further event from being stored after the
  // test has ended.
  if (run_) run_->driver().SetEventObserver({});
  run_.reset();
}

void SingBoxTest::Prepare(const std::string& name) {
  run_ = std::make_unique<KelvorRun>(name);
  records_ = run_->folder().records();
  // Before the first event can arrive; the observer's state outlives it.
  run_->driver().SetEventObserver([shared = shared_](const std::string& channel, const driver::Event& event) {
    // Events from any other channel are dropped, so the stored list holds only sing-box status
    // events.
    if (channel != kSingBoxStatus) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->events.push_back(TimedEvent{std::chrono::steady_clock::now(), StatusStrings(event)});
  });
}

void SingBoxTest::Launch(LaunchOptions options) {
  // The method channel's handler must exist, then the status stream's, before Listen subscribes
  // with a null argument and starts the events the observer records.
  ASSERT_TRUE(run_->StartAndWaitForChannel(kSingBox, std::move(options)));
  ASSERT_TRUE(run_->WaitForHandler(kSingBoxStatus));
  ASSERT_TRUE(run_->driver().Listen(kSingBoxStatus, flutter::EncodableValue(), 10s).ok());
}

std::vector<fakes::FakeRecord> SingBoxTest::Engines() const {
  return fakes::RecordsOf(fakes::ReadRecords(records_), "sing-box");
}

driver::MethodReply SingBoxTest::Call(const std::string& method, const flutter::EncodableValue& arguments) {
  // Every call gets 60 s, long enough for starts and stops that wait on the engine.
  return run_->driver().Invoke(kSingBox, method, arguments, std::chrono::seconds(60));
}

driver::MethodReply SingBoxTest::StartWith(const flutter::EncodableValue& config) {
  return Call("start", flutter::EncodableValue(flutter::EncodableMap{
                           {flutter::EncodableValue(std::string("config")), config}}));
}

std::string SingBoxTest::Status() {
  const driver::MethodReply reply = Call("status");
  const auto* text = std::get_if<std::string>(&reply.value);
  // A failed call or a non-string value gives "(no answer)", which matches no expected status, so
  // the check fails visibly.
  return reply.ok() && text != nullptr ? *text : "(no answer)";
}

std::string SingBoxTest::DumpLogs() {
  const driver::MethodReply reply = Call("dumpLogs");
  const auto* text = std::get_if<std::string>(&reply.value);
  return reply.ok() && text != nullptr ? *text : "(no answer)";
}

std::vector<TimedEvent> SingBoxTest::Events() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->events;
}

size_t SingBoxTest::EventCount() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->events.size();
}

std::vector<TimedEvent> SingBoxTest::EventsFrom(size_t from) const {
  std::vector<TimedEvent> all = Events();
  if (from >= all.size()) return {};
  // A start index at or past the end yields an empty list instead of an invalid range.
  return std::vector<TimedEvent>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

bool SingBoxTest::WaitForEventCount(size_t count, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return EventCount() >= count; }, timeout, 5ms);
}

std::ptrdiff_t SingBoxTest::WaitForWord(const std::string& word, size_t from, std::chrono::milliseconds timeout) {
  std::ptrdiff_t found = -1;
  WaitUntil(
      [&] {
        const std::vector<TimedEvent> all = Events();
        for (size_t i = from; i < all.size(); ++i) {
          if (all[i].word() == word) {
            // The result is an absolute index into all events, at or after from, or -1 on timeout;
            // callers subtract their own start index to index into EventsFrom.
            found = static_cast<std::ptrdiff_t>(i);
            return true;
          }
        }
        return false;
      },
      timeout, 5ms);
  return found;
}

bool SingBoxTest::WaitForStdout(const std::string& text, std::chrono::milliseconds timeout) {
  // Each poll rereads all of stdout, so text that arrives across several writes is still found.
  return WaitUntil([&] { return run_->Stdout().find(text) != std::string::npos; }, timeout);
}

bool SingBoxTest::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return run_->Stderr().find(text) != std::string::npos; }, timeout);
}

}  // namespace kelvor::e2e
