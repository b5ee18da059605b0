// The substitute engine in-process, with the test driver on the other end
// of its loopback link.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"
#include "flutter/method_call.h"
#include "flutter/standard_method_codec.h"
#include "flutter_windows.h"
#include "kelvor/driver.h"

namespace kelvor::engine_test {
namespace {

using Bytes = std::vector<uint8_t>;
using driver::Driver;
using driver::Report;

// Records every message a channel receives and, when told to, answers it.
struct Channel {
  // One delivery as the callback saw it, including the thread it ran on and the handle needed to
  // answer it later.
  struct Received {
    std::string channel;
    Bytes data;
    DWORD thread = 0;
    const FlutterDesktopMessageResponseHandle* handle = nullptr;
  };
  std::vector<Received> received;
  // Optional reaction that runs after recording, so tests can reply, stay silent or block inside
  // the delivery.
  std::function<void(FlutterDesktopMessengerRef, const Received&)> on_message;

  // Copies channel and payload at once, so later checks never depend on the message buffer, and
  // records the delivery before on_message runs. A handler that blocks is therefore already
  // visible in received.
  static void Callback(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                       void* user_data) {
    auto* self = static_cast<Channel*>(user_data);
    Received item{message->channel,
                  Bytes(message->message, message->message + message->message_size),
                  GetCurrentThreadId(), message->response_handle};
    self->received.push_back(item);
    if (self->on_message) self->on_message(messenger, item);
  }
};

// An engine connected to a fresh driver.
class LinkedEngineTest : public ::testing::Test {
 protected:
  // Member order matters: driver_ is built first and address_ publishes its address before SetUp
  // creates the engine, which then connects to it. In reverse destruction the engine goes before
  // the driver.
  void SetUp() override {
    engine_ = CreateEngine(project_, {"--flag", "w\xC3\xB6rld"});
    ASSERT_TRUE(engine_);
    // The engine connects during creation, and pending loop work is run before each test body
    // starts.
    ASSERT_TRUE(driver_.WaitForConnection(5s));
    messenger_ = FlutterDesktopEngineGetMessenger(engine_.get());
    PumpPending();
  }

  // Sends from a thread of its own, since the main thread has to pump.
  std::future<std::optional<Bytes>> SendFromDriver(std::string channel, Bytes data,
                                                   std::chrono::milliseconds timeout = 5s) {
    // std::launch::async forces a new thread because the main thread has to keep pumping for the
    // engine to deliver. Arguments are captured by value; the returned future blocks in its
    // destructor until the send ends.
    return std::async(std::launch::async, [this, channel, data, timeout] {
      return driver_.SendRaw(channel, data, timeout);
    });
  }

  // A zero wait polls without blocking, which lets it serve as a PumpUntil condition.
  static bool Ready(const std::future<std::optional<Bytes>>& future) {
    return future.wait_for(0s) == std::future_status::ready;
  }

  std::vector<std::string> ReportNames() {
    std::vector<std::string> names;
    for (const Report& report : driver_.reports()) names.push_back(report.event);
    return names;
  }

  // Declared before engine_ so that it outlives the engine, which stays connected until engine_ is
  // destroyed.
  Driver driver_;
  ScopedDriverAddress address_{driver_.address().c_str()};
  ProjectFolder project_;
  UniqueEngine engine_;
  FlutterDesktopMessengerRef messenger_ = nullptr;
};

// The engine runs in this process, so the pid in its hello is our own. The creation report lists
// assets, ICU and AOT paths in UTF-8, the entry point "main", then the arguments in order.
TEST_F(LinkedEngineTest, HelloAndCreationReportDescribeTheProject) {
  EXPECT_EQ(driver_.engine_pid(), GetCurrentProcessId());
  std::optional<Report> created = driver_.WaitForReport("engine_created", 5s);
  ASSERT_TRUE(created);
  auto utf8 = [](const std::wstring& text) {
    // The first call, with length -1, measures the text including its terminator, which the -1 at
    // the end removes from the string size.
    std::string out(WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr) - 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size()) + 1,
                        nullptr, nullptr);
    return out;
  };
  EXPECT_EQ(created->fields,
            (std::vector<std::string>{utf8(project_.assets()), utf8(project_.icu()),
                                      utf8(project_.aot()), "main", "--flag", "w\xC3\xB6rld"}));
}

// Delivery must wait for the message loop and happen on the main thread, and the handler's
// response goes back to the driver as the reply.
TEST_F(LinkedEngineTest, MessagesReachTheHandlerOnTheMainThreadOnlyThroughTheLoop) {
  Channel channel;
  channel.on_message = [](FlutterDesktopMessengerRef messenger, const Channel::Received& item) {
    const Bytes answer = {'o', 'k'};
    FlutterDesktopMessengerSendResponse(messenger, item.handle, answer.data(), answer.size());
  };
  FlutterDesktopMessengerSetCallback(messenger_, "test/echo", &Channel::Callback, &channel);

  auto reply = SendFromDriver("test/echo", {1, 2, 3});
  // Once something has been posted to this thread, the empty list shows the handler did not run
  // from the link thread.
  ASSERT_TRUE(WaitForPostedMessage());
  EXPECT_TRUE(channel.received.empty()) << "delivered without the message loop";

  ASSERT_TRUE(PumpUntil([&] { return Ready(reply); }));
  ASSERT_EQ(channel.received.size(), 1u);
  EXPECT_EQ(channel.received[0].channel, "test/echo");
  EXPECT_EQ(channel.received[0].data, (Bytes{1, 2, 3}));
  EXPECT_EQ(channel.received[0].thread, GetCurrentThreadId());
  EXPECT_EQ(reply.get(), (Bytes{'o', 'k'}));
}

TEST_F(LinkedEngineTest, MessagesKeepTheirOrder) {
  Channel channel;
  FlutterDesktopMessengerSetCallback(messenger_, "test/order", &Channel::Callback, &channel);
  // Twenty one-way sends are queued before any pumping, so arrival order depends only on how the
  // engine queues them.
  for (uint8_t i = 0; i < 20; ++i) ASSERT_TRUE(driver_.SendRawNoReply("test/order", {i}));
  ASSERT_TRUE(PumpUntil([&] { return channel.received.size() == 20; }));
  for (uint8_t i = 0; i < 20; ++i) EXPECT_EQ(channel.received[i].data, Bytes{i});
}

// The handler blocks the main thread for up to 5 s while a worker sends an event and the response.
// Both have to reach the driver without the main thread's loop.
TEST_F(LinkedEngineTest, ReplyAndEventsFromAWorkerArriveWhileTheMainThreadIsBlocked) {
  std::promise<std::optional<Bytes>> event_seen;
  std::optional<Bytes> reply_seen_while_blocked;
  std::future<std::optional<Bytes>> reply;
  Channel channel;
  channel.on_message = [&](FlutterDesktopMessengerRef messenger, const Channel::Received& item) {
    // The main thread waits for the driver here; only the worker can answer.
    std::thread worker([messenger, handle = item.handle] {
      const Bytes event = {9, 9};
      FlutterDesktopMessengerSend(messenger, "test/worker/events", event.data(), event.size());
      const Bytes answer = {7};
      FlutterDesktopMessengerSendResponse(messenger, handle, answer.data(), answer.size());
    });
    // Consumes the future inside the handler, so the test body afterwards checks only the captured
    // copy.
    if (reply.wait_for(5s) == std::future_status::ready) reply_seen_while_blocked = reply.get();
    worker.join();
  };
  FlutterDesktopMessengerSetCallback(messenger_, "test/worker", &Channel::Callback, &channel);

  // Assigned before pumping, because the handler that reads reply only runs during PumpUntil.
  reply = SendFromDriver("test/worker", {});
  ASSERT_TRUE(PumpUntil([&] { return !channel.received.empty(); }));
  EXPECT_EQ(reply_seen_while_blocked, std::optional<Bytes>(Bytes{7}));
  // The worker's send arrives at the driver as an ordinary message.
  std::vector<driver::IncomingMessage> messages = driver_.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].channel, "test/worker/events");
  EXPECT_EQ(messages[0].data, (Bytes{9, 9}));
}

// The send is made from another thread, and the send call returns before any pumping, but the
// reply callback may only run on the main thread from the loop.
TEST_F(LinkedEngineTest, ReplyToOurSendArrivesOnTheMainThread) {
  struct Outcome {
    // Atomic because it is read in PumpUntil's condition; the increment itself happens on the main
    // thread.
    std::atomic<int> calls{0};
    DWORD thread = 0;
    Bytes data;
  } outcome;
  auto on_reply = [](const uint8_t* data, size_t size, void* user_data) {
    auto* self = static_cast<Outcome*>(user_data);
    self->thread = GetCurrentThreadId();
    self->data.assign(data, data + size);
    ++self->calls;
  };
  const Bytes message = {5};
  std::thread sender([&] {
    EXPECT_TRUE(FlutterDesktopMessengerSendWithReply(messenger_, "to/driver", message.data(),
                                                     message.size(), on_reply, &outcome));
  });
  sender.join();
  ASSERT_TRUE(PumpUntil([&] { return outcome.calls > 0; }));
  EXPECT_EQ(outcome.thread, GetCurrentThreadId());
  EXPECT_TRUE(outcome.data.empty()) << "the driver answers messages it does not handle with nothing";
  // Extra pumping shows that the reply callback does not run a second time.
  PumpPending();
  EXPECT_EQ(outcome.calls, 1);
}

// A channel that never had a handler and one whose handler was cleared must both get an empty
// reply, not a missing one.
TEST_F(LinkedEngineTest, UnhandledChannelGetsAnEmptyReply) {
  Channel channel;
  FlutterDesktopMessengerSetCallback(messenger_, "test/gone", &Channel::Callback, &channel);
  // A null callback clears the handler, so the channel object is never called.
  FlutterDesktopMessengerSetCallback(messenger_, "test/gone", nullptr, nullptr);
  for (const char* name : {"test/nobody", "test/gone"}) {
    auto reply = SendFromDriver(name, {1});
    ASSERT_TRUE(PumpUntil([&] { return Ready(reply); })) << name;
    std::optional<Bytes> answer = reply.get();
    ASSERT_TRUE(answer.has_value()) << name;
    EXPECT_TRUE(answer->empty()) << name;
  }
  EXPECT_TRUE(channel.received.empty());
}

TEST_F(LinkedEngineTest, ReplyAfterEngineDestructionIsDroppedSafely) {
  Channel channel;
  FlutterDesktopMessengerSetCallback(messenger_, "test/late", &Channel::Callback, &channel);
  // The 20 s timeout is longer than the 5 s wait below, so readiness shows that the disconnect
  // ended the wait, not the timeout.
  auto reply = SendFromDriver("test/late", {}, 20s);
  ASSERT_TRUE(PumpUntil([&] { return !channel.received.empty(); }));

  // The extra reference keeps the messenger object usable after its engine is gone.
  FlutterDesktopMessengerRef kept = FlutterDesktopMessengerAddRef(messenger_);
  EXPECT_TRUE(FlutterDesktopMessengerIsAvailable(kept));
  engine_.reset();
  ASSERT_TRUE(driver_.WaitForDisconnect(5s));
  // The driver stops waiting as soon as the engine has gone.
  ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
  // No reply arrived, so the driver reports none rather than an empty one.
  EXPECT_FALSE(reply.get().has_value());

  // From another thread, every call on the kept messenger after destruction has to return quietly:
  // the availability check is false, the response and the Send go nowhere, and clearing the
  // handler does nothing.
  std::thread late([kept, handle = channel.received[0].handle] {
    FlutterDesktopMessengerLock(kept);
    EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(kept));
    const Bytes answer = {1};
    FlutterDesktopMessengerSendResponse(kept, handle, answer.data(), answer.size());
    EXPECT_FALSE(FlutterDesktopMessengerSend(kept, "test/late", answer.data(), answer.size()));
    FlutterDesktopMessengerSetCallback(kept, "test/late", nullptr, nullptr);
    FlutterDesktopMessengerUnlock(kept);
  });
  late.join();
  FlutterDesktopMessengerRelease(kept);
  // No report follows engine_destroyed, so the late calls did not reach the driver.
  EXPECT_EQ(ReportNames().back(), "engine_destroyed");
}

// The driver side speaks the standard method codec end to end. Method calls get success or error
// envelopes or an empty reply, and a stream emits a success event, an error event and an empty end
// marker.
TEST_F(LinkedEngineTest, DriverInvokesMethodsAndListensToEvents) {
  const auto& codec = flutter::StandardMethodCodec::GetInstance();
  Channel methods;
  methods.on_message = [&](FlutterDesktopMessengerRef messenger, const Channel::Received& item) {
    std::unique_ptr<flutter::MethodCall<flutter::EncodableValue>> call =
        codec.DecodeMethodCall(item.data);
    std::unique_ptr<std::vector<uint8_t>> answer;
    if (call && call->method_name() == "double") {
      // std::get throws unless the argument is an int32, and 21 is one.
      const flutter::EncodableValue result(2 * std::get<int32_t>(*call->arguments()));
      answer = codec.EncodeSuccessEnvelope(&result);
    } else if (call && call->method_name() == "fail") {
      const flutter::EncodableValue details("why");
      answer = codec.EncodeErrorEnvelope("BAD", "it failed", &details);
    } else {
      // An empty response is how a method reports not implemented, as checked for "other" below.
      answer = std::make_unique<std::vector<uint8_t>>();
    }
    FlutterDesktopMessengerSendResponse(messenger, item.handle, answer->data(), answer->size());
  };
  FlutterDesktopMessengerSetCallback(messenger_, "test/methods", &Channel::Callback, &methods);

  Channel stream;
  stream.on_message = [&](FlutterDesktopMessengerRef messenger, const Channel::Received& item) {
    // Every call on the stream channel gets a success answer first; only "listen" goes on to
    // produce events.
    std::unique_ptr<std::vector<uint8_t>> answer = codec.EncodeSuccessEnvelope();
    FlutterDesktopMessengerSendResponse(messenger, item.handle, answer->data(), answer->size());
    std::unique_ptr<flutter::MethodCall<flutter::EncodableValue>> call =
        codec.DecodeMethodCall(item.data);
    if (!call || call->method_name() != "listen") return;
    const flutter::EncodableValue value("CONNECTED");
    // Sent after the response, so the listen call is complete before the first event arrives. The
    // empty vector is the end marker.
    for (const auto& event : {*codec.EncodeSuccessEnvelope(&value),
                              *codec.EncodeErrorEnvelope("E", "oops"), std::vector<uint8_t>{}}) {
      FlutterDesktopMessengerSend(messenger, "test/stream", event.data(), event.size());
    }
  };
  FlutterDesktopMessengerSetCallback(messenger_, "test/stream", &Channel::Callback, &stream);

  // Runs Invoke on a worker thread while the main thread pumps the handler. If pumping times out,
  // get() still waits for Invoke's own 5 s timeout.
  auto invoke = [&](const char* channel, const char* method, flutter::EncodableValue arguments) {
    auto future = std::async(std::launch::async, [&, channel, method, arguments] {
      return driver_.Invoke(channel, method, arguments, 5s);
    });
    EXPECT_TRUE(PumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
  };

  driver::MethodReply doubled = invoke("test/methods", "double", flutter::EncodableValue(21));
  ASSERT_EQ(doubled.kind, driver::MethodReply::Kind::kSuccess);
  EXPECT_EQ(doubled.value, flutter::EncodableValue(42));

  driver::MethodReply failed = invoke("test/methods", "fail", flutter::EncodableValue());
  ASSERT_EQ(failed.kind, driver::MethodReply::Kind::kError);
  EXPECT_EQ(failed.error_code, "BAD");
  EXPECT_EQ(failed.error_message, "it failed");
  EXPECT_EQ(failed.error_details, flutter::EncodableValue("why"));

  EXPECT_EQ(invoke("test/methods", "other", flutter::EncodableValue()).kind,
            driver::MethodReply::Kind::kNotImplemented);

  auto listened = std::async(std::launch::async, [&] {
    return driver_.Listen("test/stream", flutter::EncodableValue(), 5s);
  });
  ASSERT_TRUE(PumpUntil([&] { return listened.wait_for(0s) == std::future_status::ready; }));
  EXPECT_TRUE(listened.get().ok());
  // Events are queued per channel and come out in the order they were sent.
  std::optional<driver::Event> first = driver_.WaitEvent("test/stream", 5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, driver::Event::Kind::kSuccess);
  EXPECT_EQ(first->value, flutter::EncodableValue("CONNECTED"));
  std::optional<driver::Event> second = driver_.WaitEvent("test/stream", 5s);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, driver::Event::Kind::kError);
  EXPECT_EQ(second->error_code, "E");
  std::optional<driver::Event> third = driver_.WaitEvent("test/stream", 5s);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->kind, driver::Event::Kind::kEnd);
  EXPECT_TRUE(driver_.TakeEvents("test/stream").empty());
  // Stream events are kept apart from plain messages, so this queue stays empty.
  EXPECT_TRUE(driver_.TakeMessages().empty()) << "events are not plain messages";
}

// The handler keeps the handle and never responds, so Invoke gives up after 300 ms with kNoReply;
// it does not fail the call.
TEST_F(LinkedEngineTest, InvokeWithoutAnswerTimesOut) {
  Channel silent;  // keeps the handle and never answers
  FlutterDesktopMessengerSetCallback(messenger_, "test/silent", &Channel::Callback, &silent);
  auto future = std::async(std::launch::async, [&] {
    return driver_.Invoke("test/silent", "anything", flutter::EncodableValue(), 300ms);
  });
  ASSERT_TRUE(PumpUntil([&] { return future.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(future.get().kind, driver::MethodReply::Kind::kNoReply);
  EXPECT_EQ(silent.received.size(), 1u);
}

TEST_F(LinkedEngineTest, ReportsArriveInCallOrder) {
  struct Cleanup {
    FlutterDesktopPluginRegistrarRef registrar = nullptr;
    bool available_during_cleanup = false;
  };
  // Static because the destruction handler is a captureless function pointer; reset first so that
  // repeated runs in one process start clean.
  static Cleanup cleanup;
  cleanup = Cleanup{};

  // Looking up a registrar by the same name returns the same object, but each lookup is still
  // reported, which is why Alpha appears twice.
  FlutterDesktopPluginRegistrarRef alpha =
      FlutterDesktopEngineGetPluginRegistrar(engine_.get(), "Alpha");
  FlutterDesktopEngineGetPluginRegistrar(engine_.get(), "Beta");
  EXPECT_EQ(FlutterDesktopEngineGetPluginRegistrar(engine_.get(), "Alpha"), alpha);
  EXPECT_EQ(FlutterDesktopPluginRegistrarGetMessenger(alpha), messenger_);
  cleanup.registrar = alpha;
  // The handler runs while the engine is being destroyed. The messenger must still be available,
  // and the message it sends is the only one the driver receives.
  FlutterDesktopPluginRegistrarSetDestructionHandler(
      alpha, [](FlutterDesktopPluginRegistrarRef registrar) {
        FlutterDesktopMessengerRef messenger = FlutterDesktopPluginRegistrarGetMessenger(registrar);
        cleanup.available_during_cleanup = registrar == cleanup.registrar &&
                                           FlutterDesktopMessengerIsAvailable(messenger);
        const uint8_t last = 1;
        FlutterDesktopMessengerSend(messenger, "test/last_words", &last, 1);
      });
  Channel channel;
  FlutterDesktopMessengerSetCallback(messenger_, "one", &Channel::Callback, &channel);
  FlutterDesktopMessengerSetCallback(messenger_, "two", &Channel::Callback, &channel);
  // Clearing a handler is reported separately from setting one.
  FlutterDesktopMessengerSetCallback(messenger_, "one", nullptr, nullptr);
  FlutterDesktopEngineReloadSystemFonts(engine_.get());
  FlutterDesktopSubstituteReport("plugin_called", "SomePlugin");

  // The controller takes ownership of the engine through release, which leaves engine_ empty so
  // the fixture does not destroy it a second time.
  UniqueController controller(FlutterDesktopViewControllerCreate(200, 100, engine_.release()));
  ASSERT_TRUE(controller);
  HWND view = FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller.get()));
  FlutterDesktopViewControllerForceRedraw(controller.get());
  // Destroying the controller destroys the engine, and engine_destroyed is the last report.
  controller.reset();
  ASSERT_TRUE(driver_.WaitForReport("engine_destroyed", 5s));

  std::vector<std::pair<std::string, std::vector<std::string>>> seen;
  for (const Report& report : driver_.reports()) {
    // engine_created is skipped because it was sent during SetUp and carries machine-specific
    // paths.
    if (report.event != "engine_created") seen.emplace_back(report.event, report.fields);
  }
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"registrar", {"Alpha"}},
      {"registrar", {"Beta"}},
      {"registrar", {"Alpha"}},
      {"set_handler", {"one"}},
      {"set_handler", {"two"}},
      {"clear_handler", {"one"}},
      {"reload_fonts", {}},
      {"plugin_called", {"SomePlugin"}},
      {"view_created", {std::to_string(reinterpret_cast<uintptr_t>(view))}},
      {"redraw", {}},
      {"engine_destroyed", {}},
  };
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(cleanup.available_during_cleanup);
  std::vector<driver::IncomingMessage> messages = driver_.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].channel, "test/last_words");
}

TEST_F(LinkedEngineTest, FirstFrameCallbackWaitsForTheDriver) {
  struct Frames {
    int calls = 0;
    DWORD thread = 0;
  } frames;
  auto on_frame = [](void* user_data) {
    auto* self = static_cast<Frames*>(user_data);
    ++self->calls;
    self->thread = GetCurrentThreadId();
  };
  // The callback is held back until the driver sends a first-frame frame, and no frame arrives
  // before that.
  FlutterDesktopEngineSetNextFrameCallback(engine_.get(), on_frame, &frames);
  PumpPending();
  EXPECT_EQ(frames.calls, 0) << "no frame is drawn before the driver says so";

  ASSERT_TRUE(driver_.SendFirstFrame());
  ASSERT_TRUE(PumpUntil([&] { return frames.calls > 0; }));
  EXPECT_EQ(frames.thread, GetCurrentThreadId());
  EXPECT_TRUE(driver_.WaitForReport("first_frame", 5s));

  // A second first frame after the callback has run does nothing, because the callback is
  // one-shot.
  ASSERT_TRUE(driver_.SendFirstFrame());
  ASSERT_TRUE(WaitForPostedMessage());
  PumpPending();
  EXPECT_EQ(frames.calls, 1) << "the callback runs once";
}

TEST_F(LinkedEngineTest, FirstFrameBeforeTheCallbackRunsItWhenSet) {
  ASSERT_TRUE(driver_.SendFirstFrame());
  ASSERT_TRUE(WaitForPostedMessage());
  PumpPending();
  int calls = 0;
  // The first frame arrived before the callback existed, so setting it schedules the call on the
  // loop; it is not called inline and it runs only once.
  FlutterDesktopEngineSetNextFrameCallback(
      engine_.get(), [](void* user_data) { ++*static_cast<int*>(user_data); }, &calls);
  EXPECT_EQ(calls, 0) << "called from the message loop, not from inside the setter";
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpPending();
  EXPECT_EQ(calls, 1);
}

// Without a driver there is no first frame to wait for, but the callback still comes through the
// message loop and not from inside the setter.
TEST(EngineWithoutDriverTest, FirstFrameComesAtOnceThroughTheLoop) {
  ScopedDriverAddress no_driver(nullptr);
  ProjectFolder project;
  UniqueEngine engine = CreateEngine(project);
  ASSERT_TRUE(engine);
  int calls = 0;
  FlutterDesktopEngineSetNextFrameCallback(
      engine.get(), [](void* user_data) { ++*static_cast<int*>(user_data); }, &calls);
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }));
  PumpPending();
  EXPECT_EQ(calls, 1);
}

TEST(EngineWithoutDriverTest, SendWithReplyGetsAnEmptyReply) {
  ScopedDriverAddress no_driver(nullptr);
  ProjectFolder project;
  UniqueEngine engine = CreateEngine(project);
  ASSERT_TRUE(engine);
  std::optional<size_t> reply_size;
  const uint8_t byte = 1;
  // Without a driver the reply is empty, and it is still delivered through the loop.
  EXPECT_TRUE(FlutterDesktopMessengerSendWithReply(
      FlutterDesktopEngineGetMessenger(engine.get()), "anywhere", &byte, 1,
      [](const uint8_t*, size_t size, void* user_data) {
        *static_cast<std::optional<size_t>*>(user_data) = size;
      },
      &reply_size));
  ASSERT_TRUE(PumpUntil([&] { return reply_size.has_value(); }));
  EXPECT_EQ(*reply_size, 0u);
}

TEST(EngineDriverAddressTest, OnlyLoopbackAddressesAreUsed) {
  for (const char* host : {"localhost", "0.0.0.0", "127.0.0.1.example"}) {
    Driver driver;
    // Keeps the colon along with the port, so each host is tried against the live driver's real
    // port.
    const std::string port = driver.address().substr(driver.address().find(':'));
    const std::string address = host + port;
    ScopedDriverAddress scoped(address.c_str());
    ProjectFolder project;
    UniqueEngine engine = CreateEngine(project);
    ASSERT_TRUE(engine) << address;
    // Creation still succeeds, but a non-loopback address is never dialled, so the driver sees no
    // connection.
    EXPECT_FALSE(driver.WaitForConnection(500ms)) << address;
  }
}

// Creation needs the ICU data file and the assets folder, with relative
// paths taken from the executable's folder and not the current one.
TEST(EngineCreationTest, RequiresIcuDataAndAssets) {
  // No driver, so only the file layout decides whether creation succeeds.
  ScopedDriverAddress no_driver(nullptr);
  struct Case {
    const char* name;
    ProjectFolder::Layout layout;
    bool created;
  };
  const Case cases[] = {
      {"complete", {true, true, false}, true},
      {"no icudtl.dat", {false, true, false}, false},
      {"no flutter_assets", {true, false, false}, false},
      {"icudtl.dat is a folder", {false, true, true}, false},
  };
  for (const Case& test : cases) {
    ProjectFolder project(test.layout);
    UniqueEngine engine = CreateEngine(project);
    EXPECT_EQ(engine != nullptr, test.created) << test.name;
  }
}

// The first creation passes only if ProjectFolder's root sits directly in the executable's folder,
// because the paths name that root relative to it while the current folder is the root itself.
TEST(EngineCreationTest, RelativePathsHangOnTheExecutableFolder) {
  ScopedDriverAddress no_driver(nullptr);
  ProjectFolder project;
  const std::wstring folder = project.root().filename().wstring();
  const std::wstring assets = folder + L"\\flutter_assets";
  const std::wstring icu = folder + L"\\icudtl.dat";
  FlutterDesktopEngineProperties properties{};
  properties.assets_path = assets.c_str();
  properties.icu_data_path = icu.c_str();

  // From a current folder where the relative paths lead nowhere.
  wchar_t previous[MAX_PATH];
  // The current folder is restored right after each creation, before any expectation, so a failure
  // cannot leave it changed for later tests.
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(project.root().c_str()));
  UniqueEngine engine(FlutterDesktopEngineCreate(&properties));
  SetCurrentDirectoryW(previous);
  EXPECT_TRUE(engine);

  // And the other way round: found from the current folder only.
  ProjectFolder nested;
  // After the move, the inner paths exist relative to the current folder but not relative to the
  // executable's folder, so creation must fail.
  std::filesystem::create_directories(nested.root() / L"inner");
  std::filesystem::rename(nested.root() / L"flutter_assets", nested.root() / L"inner" / L"flutter_assets");
  std::filesystem::rename(nested.root() / L"icudtl.dat", nested.root() / L"inner" / L"icudtl.dat");
  const std::wstring inner_assets = L"inner\\flutter_assets";
  const std::wstring inner_icu = L"inner\\icudtl.dat";
  properties.assets_path = inner_assets.c_str();
  properties.icu_data_path = inner_icu.c_str();
  ASSERT_TRUE(SetCurrentDirectoryW(nested.root().c_str()));
  UniqueEngine not_found(FlutterDesktopEngineCreate(&properties));
  SetCurrentDirectoryW(previous);
  EXPECT_FALSE(not_found);
}

// A null properties pointer, zero-filled properties with null paths, and a null engine each give
// null.
TEST(EngineCreationTest, NullArgumentsFail) {
  EXPECT_EQ(FlutterDesktopEngineCreate(nullptr), nullptr);
  FlutterDesktopEngineProperties empty{};
  EXPECT_EQ(FlutterDesktopEngineCreate(&empty), nullptr);
  EXPECT_EQ(FlutterDesktopViewControllerCreate(100, 100, nullptr), nullptr);
}

TEST(ViewControllerTest, ViewIsAChildWindowThatTheRunnerCanAdopt) {
  ScopedDriverAddress no_driver(nullptr);
  ProjectFolder project;
  // The engine's ownership passes straight to the controller.
  UniqueController controller(FlutterDesktopViewControllerCreate(320, 200, CreateEngine(project).release()));
  ASSERT_TRUE(controller);
  EXPECT_NE(FlutterDesktopViewControllerGetEngine(controller.get()), nullptr);
  HWND view = FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller.get()));
  ASSERT_TRUE(IsWindow(view));
  EXPECT_TRUE(GetWindowLongPtrW(view, GWL_STYLE) & WS_CHILD);
  RECT client{};
  GetClientRect(view, &client);
  EXPECT_EQ(client.right - client.left, 320);
  EXPECT_EQ(client.bottom - client.top, 200);

  HWND runner = CreateWindowExW(0, L"STATIC", L"runner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(runner, nullptr);
  SetParent(view, runner);
  EXPECT_EQ(GetParent(view), runner);
  MoveWindow(view, 0, 0, 100, 50, TRUE);
  GetClientRect(view, &client);
  EXPECT_EQ(client.right, 100);

  LRESULT result = 0;
  // A WM_SIZE forwarded from the runner is not consumed, so the runner's own handling still
  // applies.
  EXPECT_FALSE(FlutterDesktopViewControllerHandleTopLevelWindowProc(controller.get(), runner,
                                                                    WM_SIZE, 0, 0, &result));
  // The runner's window takes its child along when it goes first.
  DestroyWindow(runner);
  EXPECT_FALSE(IsWindow(view));
  // After the window is gone, the view reports a null HWND, and resetting the controller
  // afterwards must still work.
  EXPECT_EQ(FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller.get())), nullptr);
  controller.reset();
}

TEST(ViewControllerTest, DestroyingTheControllerDestroysViewAndEngine) {
  Driver driver;
  ScopedDriverAddress address(driver.address().c_str());
  ProjectFolder project;
  UniqueController controller(FlutterDesktopViewControllerCreate(50, 50, CreateEngine(project).release()));
  ASSERT_TRUE(controller);
  ASSERT_TRUE(driver.WaitForConnection(5s));
  HWND view = FlutterDesktopViewGetHWND(FlutterDesktopViewControllerGetView(controller.get()));
  // The extra reference lets the test query the messenger after the controller has destroyed its
  // engine.
  FlutterDesktopMessengerRef messenger = FlutterDesktopMessengerAddRef(
      FlutterDesktopEngineGetMessenger(FlutterDesktopViewControllerGetEngine(controller.get())));
  // This single reset destroys the view, the engine and the driver link, as the checks below
  // confirm.
  controller.reset();
  EXPECT_FALSE(IsWindow(view));
  EXPECT_FALSE(FlutterDesktopMessengerIsAvailable(messenger));
  FlutterDesktopMessengerRelease(messenger);
  EXPECT_TRUE(driver.WaitForReport("engine_destroyed", 5s));
  EXPECT_TRUE(driver.WaitForDisconnect(5s));
}

// Compares the default monitor's DPI against 96 and the null-monitor result against the screen
// DC's LOGPIXELSX value.
TEST(DpiTest, MonitorDpiAndScreenFallback) {
  const POINT origin{0, 0};
  HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  HDC screen = GetDC(nullptr);
  const int screen_dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  const UINT dpi = FlutterDesktopGetDpiForMonitor(monitor);
  EXPECT_GE(dpi, 96u);
  // Without a monitor only the screen's DPI is left.
  EXPECT_EQ(FlutterDesktopGetDpiForMonitor(nullptr), static_cast<UINT>(screen_dpi));
}

}  // namespace
}  // namespace kelvor::engine_test
