// The wrapper's side of the engine contract: replies under the messenger
// lock and never after the engine is gone, registrars freed with their
// engine, and the engine handed to the view controller exactly once.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "binary_messenger_impl.h"
#include "fake_flutter_c_api.h"
#include "flutter/dart_project.h"
#include "flutter/event_channel.h"
#include "flutter/event_stream_handler_functions.h"
#include "flutter/flutter_engine.h"
#include "flutter/flutter_view_controller.h"
#include "flutter/method_channel.h"
#include "flutter/plugin_registrar.h"
#include "flutter/plugin_registrar_windows.h"
#include "flutter/standard_method_codec.h"

namespace {

using Bytes = std::vector<uint8_t>;
using flutter::BinaryMessengerImpl;
using flutter::BinaryReply;
using flutter::EncodableValue;

// The standard method codec singleton. It builds incoming calls and predicts the envelopes the
// wrapper answers with.
const flutter::StandardMethodCodec& MethodCodec() { return flutter::StandardMethodCodec::GetInstance(); }

// Encodes a call with a null argument pointer, as listen, cancel and start arrive here.
Bytes EncodedCall(const std::string& method) {
  flutter::MethodCall<EncodableValue> call(method, nullptr);
  return *MethodCodec().EncodeMethodCall(call);
}

// A messenger the test holds one reference on, so it can be inspected after
// the wrapper has let go of it.
class MessengerTest : public testing::Test {
 protected:
  // Clears the fake C API's recorded state, so counts and flags start fresh in each test.
  void SetUp() override { fake_api::Reset(); }
  // Releases the reference the test took by creating the messenger. The tests check that the count
  // is back to 1 before this runs.
  void TearDown() override { FlutterDesktopMessengerRelease(messenger_); }

  // Copies the responses under the messenger's record lock, because replies may be recorded from a
  // worker thread.
  std::vector<FlutterDesktopMessenger::Response> Responses() {
    std::lock_guard<std::mutex> lock(messenger_->records_mutex);
    return messenger_->responses;
  }

  // Created by the test and released in TearDown, so it outlives each BinaryMessengerImpl under
  // test.
  FlutterDesktopMessenger* messenger_ = new FlutterDesktopMessenger();
  // Response handle id 7 lets each recorded response be matched back to the delivery that carried
  // it.
  FlutterDesktopMessageResponseHandle handle_{7};
};

// The second reply call must be ignored, so only the first bytes are recorded. under_lock shows
// the fake saw the response while the messenger lock was held.
TEST_F(MessengerTest, ReplyIsSentOnceUnderTheMessengerLock) {
  BinaryMessengerImpl impl(messenger_);
  impl.SetMessageHandler("ch", [](const uint8_t*, size_t, BinaryReply reply) {
    const uint8_t first[] = {1, 2};
    const uint8_t second[] = {3};
    reply(first, sizeof first);
    reply(second, sizeof second);
  });
  ASSERT_TRUE(fake_api::Deliver(messenger_, "ch", Bytes{9}, &handle_));
  auto responses = Responses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].handle_id, 7);
  EXPECT_EQ(responses[0].bytes, (Bytes{1, 2}));
  EXPECT_TRUE(responses[0].under_lock);
}

TEST_F(MessengerTest, HandlerSeesTheMessageBytes) {
  BinaryMessengerImpl impl(messenger_);
  Bytes seen;
  impl.SetMessageHandler("ch", [&](const uint8_t* data, size_t size, BinaryReply reply) {
    seen.assign(data, data + size);
    // Replies with nothing, so the delivery is still answered.
    reply(nullptr, 0);
  });
  fake_api::Deliver(messenger_, "ch", Bytes{4, 5, 6}, &handle_);
  EXPECT_EQ(seen, (Bytes{4, 5, 6}));
}

// The reply is moved out of the handler and kept after the wrapper is destroyed. It holds its own
// messenger reference, which makes 2 with the fixture's. Once available is false, calling it from
// another thread must send nothing, and destroying it must return its reference.
TEST_F(MessengerTest, LateReplyAfterTheEngineIsGoneIsDroppedSafely) {
  BinaryReply kept;
  {
    BinaryMessengerImpl impl(messenger_);
    impl.SetMessageHandler("ch", [&](const uint8_t*, size_t, BinaryReply reply) { kept = std::move(reply); });
    fake_api::Deliver(messenger_, "ch", Bytes{}, &handle_);
  }
  // The engine goes away; the pending reply still holds the messenger.
  messenger_->available = false;
  EXPECT_EQ(messenger_->references.load(), 2);
  std::thread worker([&] {
    const uint8_t data[] = {1};
    kept(data, sizeof data);
    // Destroying the reply on the worker releases its reference there, before join.
    kept = nullptr;
  });
  worker.join();
  EXPECT_TRUE(Responses().empty());
  EXPECT_EQ(messenger_->references.load(), 1);
}

// A handler that never replies, or that throws any type, must still produce exactly one empty
// response, and the exception must not escape Deliver.
TEST_F(MessengerTest, UnansweredOrFailingHandlersStillAnswerEmpty) {
  BinaryMessengerImpl impl(messenger_);
  impl.SetMessageHandler("ignores", [](const uint8_t*, size_t, BinaryReply) {});
  impl.SetMessageHandler("throws", [](const uint8_t*, size_t, BinaryReply) { throw std::runtime_error("boom"); });
  impl.SetMessageHandler("throws_unknown", [](const uint8_t*, size_t, BinaryReply) { throw 5; });
  for (const char* channel : {"ignores", "throws", "throws_unknown"}) {
    SCOPED_TRACE(channel);
    // Cleared for each channel, so every check sees only its own response.
    messenger_->responses.clear();
    EXPECT_NO_THROW(fake_api::Deliver(messenger_, channel, Bytes{1}, &handle_));
    auto responses = Responses();
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_TRUE(responses[0].bytes.empty());
  }
}

// A null handler removes the channel's entry from the messenger's callback map.
TEST_F(MessengerTest, NullHandlerUnregistersTheChannel) {
  BinaryMessengerImpl impl(messenger_);
  impl.SetMessageHandler("ch", [](const uint8_t*, size_t, BinaryReply reply) { reply(nullptr, 0); });
  EXPECT_EQ(messenger_->callbacks.count("ch"), 1u);
  impl.SetMessageHandler("ch", nullptr);
  EXPECT_EQ(messenger_->callbacks.count("ch"), 0u);
}

// The first handler installs a second one while it is running. Its own captured copy of first_name
// must stay usable for the rest of that call, and the next delivery must reach the new handler.
TEST_F(MessengerTest, HandlerMayReplaceItselfWhileRunning) {
  BinaryMessengerImpl impl(messenger_);
  std::vector<std::string> log;
  const std::string first_name(64, 'a');
  impl.SetMessageHandler("ch", [&, first_name](const uint8_t*, size_t, BinaryReply reply) {
    impl.SetMessageHandler("ch", [&](const uint8_t*, size_t, BinaryReply r) {
      log.push_back("second");
      r(nullptr, 0);
    });
    // Still running on the replaced handler's captures.
    log.push_back(first_name);
    reply(nullptr, 0);
  });
  fake_api::Deliver(messenger_, "ch", Bytes{}, &handle_);
  fake_api::Deliver(messenger_, "ch", Bytes{}, &handle_);
  EXPECT_EQ(log, (std::vector<std::string>{first_name, "second"}));
}

// A reply callback travels as a C function pointer plus user_data, and calling it once must reach
// the C++ callback once with the same bytes. A send without a reply passes a null function.
TEST_F(MessengerTest, SendPassesBytesAndDeliversTheReplyOnce) {
  BinaryMessengerImpl impl(messenger_);
  Bytes reply_seen;
  int replies = 0;
  const uint8_t message[] = {1, 2, 3};
  impl.Send("out", message, sizeof message, [&](const uint8_t* data, size_t size) {
    ++replies;
    reply_seen.assign(data, data + size);
  });
  impl.Send("out", nullptr, 0);
  ASSERT_EQ(messenger_->sent.size(), 2u);
  EXPECT_EQ(messenger_->sent[0].bytes, (Bytes{1, 2, 3}));
  EXPECT_TRUE(messenger_->sent[1].bytes.empty());
  EXPECT_EQ(messenger_->sent[1].reply, nullptr);
  ASSERT_NE(messenger_->sent[0].reply, nullptr);
  const uint8_t answer[] = {0, 0};
  // Answers the first send the way the engine would, through the stored function and user_data.
  messenger_->sent[0].reply(answer, sizeof answer, messenger_->sent[0].user_data);
  EXPECT_EQ(replies, 1);
  EXPECT_EQ(reply_seen, (Bytes{0, 0}));
}

// Listen and cancel arrive in two separate deliveries, and the channel must remember between them
// that a stream is open. Both are answered with an empty success envelope. The event the sink
// sends goes out as a success envelope.
TEST_F(MessengerTest, EventChannelKeepsItsListenStateBetweenMessages) {
  BinaryMessengerImpl impl(messenger_);
  std::unique_ptr<flutter::EventSink<>> sink;
  flutter::EventChannel<> channel(&impl, "kelvor_app/tunnel/test/status", &MethodCodec());
  channel.SetStreamHandler(std::make_unique<flutter::StreamHandlerFunctions<>>(
      [&](const EncodableValue*, std::unique_ptr<flutter::EventSink<>>&& events)
          -> std::unique_ptr<flutter::StreamHandlerError<>> {
        sink = std::move(events);
        return nullptr;
      },
      [&](const EncodableValue*) -> std::unique_ptr<flutter::StreamHandlerError<>> {
        sink.reset();
        return nullptr;
      }));
  fake_api::Deliver(messenger_, "kelvor_app/tunnel/test/status", EncodedCall("listen"), &handle_);
  ASSERT_NE(sink, nullptr);
  sink->Success(EncodableValue("CONNECTED"));
  fake_api::Deliver(messenger_, "kelvor_app/tunnel/test/status", EncodedCall("cancel"), &handle_);
  EXPECT_EQ(sink, nullptr);
  auto responses = Responses();
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[0].bytes, *MethodCodec().EncodeSuccessEnvelope());
  EXPECT_EQ(responses[1].bytes, *MethodCodec().EncodeSuccessEnvelope());
  ASSERT_EQ(messenger_->sent.size(), 1u);
  const EncodableValue connected("CONNECTED");
  EXPECT_EQ(messenger_->sent[0].bytes, *MethodCodec().EncodeSuccessEnvelope(&connected));
}

// A method result kept past both the wrapper and the engine must send nothing when answered from a
// worker, and destroying it must leave only the fixture's reference.
TEST_F(MessengerTest, MethodResultFromAWorkerIsDroppedOnceTheEngineIsGone) {
  auto impl = std::make_unique<BinaryMessengerImpl>(messenger_);
  std::unique_ptr<flutter::MethodResult<>> parked;
  flutter::MethodChannel<> channel(impl.get(), "kelvor_app/tunnel/test", &MethodCodec());
  channel.SetMethodCallHandler([&](const auto&, auto result) { parked = std::move(result); });
  fake_api::Deliver(messenger_, "kelvor_app/tunnel/test", EncodedCall("start"), &handle_);
  ASSERT_NE(parked, nullptr);
  impl.reset();
  messenger_->available = false;
  std::thread worker([&] {
    parked->Success(EncodableValue(true));
    parked.reset();
  });
  worker.join();
  EXPECT_TRUE(Responses().empty());
  EXPECT_EQ(messenger_->references.load(), 1);
}

// ---- Registrars ----

class RecordingPlugin : public flutter::Plugin {
 public:
  // Records its name when destroyed, so the test can see when, and in what order, the registrar
  // frees its plugins.
  RecordingPlugin(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  ~RecordingPlugin() override { log_->push_back(name_); }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

class RegistrarTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_api::Reset();
    FlutterDesktopEngineProperties properties = {};
    engine_ = FlutterDesktopEngineCreate(&properties);
  }
  void TearDown() override {
    // Skipped when the test has already destroyed the engine and set the pointer to null.
    if (engine_) FlutterDesktopEngineDestroy(engine_);
  }

  FlutterDesktopEngineRef engine_ = nullptr;
};

// The manager returns one wrapper per registrar ref and a different one for another plugin name.
// It hooks on_destroyed, so destroying the engine frees the wrapper together with its plugins.
TEST_F(RegistrarTest, OneWrapperPerRegistrarFreedWithItsEngine) {
  auto* manager = flutter::PluginRegistrarManager::GetInstance();
  FlutterDesktopPluginRegistrarRef ref = FlutterDesktopEngineGetPluginRegistrar(engine_, "VpnPlugin");
  auto* registrar = manager->GetRegistrar<flutter::PluginRegistrarWindows>(ref);
  EXPECT_EQ(manager->GetRegistrar<flutter::PluginRegistrarWindows>(ref), registrar);
  EXPECT_NE(manager->GetRegistrar<flutter::PluginRegistrarWindows>(
                FlutterDesktopEngineGetPluginRegistrar(engine_, "WindowManagerPlugin")),
            registrar);
  EXPECT_NE(ref->on_destroyed, nullptr);

  std::vector<std::string> destroyed;
  registrar->AddPlugin(std::make_unique<RecordingPlugin>(&destroyed, "first"));
  registrar->AddPlugin(std::make_unique<RecordingPlugin>(&destroyed, "second"));
  EXPECT_TRUE(destroyed.empty());
  FlutterDesktopEngineDestroy(engine_);
  engine_ = nullptr;
  // Plugins are freed in the reverse order of AddPlugin.
  EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "first"}));
}

// A handler set through the registrar's messenger must be found when the engine's own messenger
// delivers on that channel.
TEST_F(RegistrarTest, RegistrarMessengerReachesTheEngineMessenger) {
  FlutterDesktopPluginRegistrarRef ref = FlutterDesktopEngineGetPluginRegistrar(engine_, "VpnPlugin");
  auto* registrar = flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(ref);
  int calls = 0;
  registrar->messenger()->SetMessageHandler("vpn_plugin_event_channel",
                                            [&](const uint8_t*, size_t, BinaryReply reply) {
                                              ++calls;
                                              reply(nullptr, 0);
                                            });
  FlutterDesktopMessageResponseHandle handle{1};
  EXPECT_TRUE(fake_api::Deliver(fake_api::MessengerOf(engine_), "vpn_plugin_event_channel", Bytes{0}, &handle));
  EXPECT_EQ(calls, 1);
}

// ---- Engine and view controller ----

class ControllerTest : public testing::Test {
 protected:
  void SetUp() override { fake_api::Reset(); }
};

// Each path joins the given folder with a backslash and stays relative. An empty entry point stays
// empty, and arguments keep their order.
TEST(DartProjectTest, PathsHangOffTheDataFolderAndStayRelative) {
  flutter::DartProject project(L"data");
  EXPECT_EQ(project.assets_path(), L"data\\flutter_assets");
  EXPECT_EQ(project.icu_data_path(), L"data\\icudtl.dat");
  EXPECT_EQ(project.aot_library_path(), L"data\\app.so");
  EXPECT_EQ(project.dart_entrypoint(), "");
  project.set_dart_entrypoint("");
  EXPECT_EQ(project.dart_entrypoint(), "");
  project.set_dart_entrypoint_arguments({"--x", "y"});
  EXPECT_EQ(project.dart_entrypoint_arguments(), (std::vector<std::string>{"--x", "y"}));
}

// The controller hands the project's paths and arguments to the engine and creates exactly one
// view controller. When the controller is destroyed, the engine goes with it without a separate
// engine destroy call.
TEST_F(ControllerTest, EngineGetsTheProjectAndTheControllerOwnsIt) {
  flutter::DartProject project(L"data");
  project.set_dart_entrypoint_arguments({"--minimized", "kelvor://x"});
  {
    flutter::FlutterViewController controller(1280, 720, project);
    ASSERT_NE(controller.engine(), nullptr);
    ASSERT_NE(controller.view(), nullptr);
    EXPECT_EQ(controller.view()->GetNativeWindow(), fake_api::FakeViewWindow());
    EXPECT_NE(controller.engine()->messenger(), nullptr);
    auto& w = fake_api::world();
    EXPECT_EQ(w.assets_path, L"data\\flutter_assets");
    EXPECT_EQ(w.icu_data_path, L"data\\icudtl.dat");
    EXPECT_EQ(w.aot_library_path, L"data\\app.so");
    // An unset entry point is passed as null rather than as an empty string.
    EXPECT_TRUE(w.entrypoint_was_null);
    EXPECT_EQ(w.arguments, (std::vector<std::string>{"--minimized", "kelvor://x"}));
    EXPECT_EQ(w.controller_creates, 1);
    EXPECT_EQ(w.engines_destroyed, 0);
  }
  auto& w = fake_api::world();
  EXPECT_EQ(w.controller_destroys, 1);
  EXPECT_EQ(w.engine_destroy_calls, 0);
  EXPECT_EQ(w.engines_destroyed, 1);
}

// A named entry point reaches the engine as a non-null string.
TEST_F(ControllerTest, NamedEntryPointIsPassedOn) {
  flutter::DartProject project(L"data");
  project.set_dart_entrypoint("second");
  flutter::FlutterViewController controller(10, 10, project);
  EXPECT_FALSE(fake_api::world().entrypoint_was_null);
  EXPECT_EQ(fake_api::world().entrypoint, "second");
}

// Case one: engine creation fails, so no view controller is attempted. Case two: view controller
// creation fails after an engine was created.
TEST_F(ControllerTest, FailuresLeaveNoEngineAndNoView) {
  struct Case {
    const char* name;
    bool engine_fails;
    bool controller_fails;
    int controller_creates;
    int engines_destroyed;
  };
  const Case cases[] = {
      {"engine", true, false, 0, 0},
      {"controller", false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_api::Reset();
    fake_api::world().engine_create_fails = c.engine_fails;
    fake_api::world().controller_create_fails = c.controller_fails;
    {
      flutter::FlutterViewController controller(1280, 720, flutter::DartProject(L"data"));
      EXPECT_EQ(controller.engine(), nullptr);
      EXPECT_EQ(controller.view(), nullptr);
      // With no view controller, even the message the fake would handle comes back unhandled, and
      // ForceRedraw below does nothing.
      EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, fake_api::kHandledMessage, 0, 0), std::nullopt);
      controller.ForceRedraw();
    }
    auto& w = fake_api::world();
    EXPECT_EQ(w.controller_creates, c.controller_creates);
    // The C API destroys an engine it could not use; the wrapper must not
    // destroy it a second time.
    EXPECT_EQ(w.engines_destroyed, c.engines_destroyed);
    EXPECT_EQ(w.engine_destroy_calls, 0);
    EXPECT_EQ(w.controller_destroys, 0);
    EXPECT_EQ(w.redraws, 0);
  }
}

// Only the fake's chosen message is handled, and it returns the fake's result; others such as
// WM_SIZE give nullopt. Redraw and font reload each reach the engine once.
TEST_F(ControllerTest, ControllerAndEngineCallsReachTheEngine) {
  flutter::FlutterViewController controller(1280, 720, flutter::DartProject(L"data"));
  ASSERT_NE(controller.engine(), nullptr);
  EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, fake_api::kHandledMessage, 0, 0),
            std::optional<LRESULT>(fake_api::kHandledResult));
  EXPECT_EQ(controller.HandleTopLevelWindowProc(nullptr, WM_SIZE, 0, 0), std::nullopt);
  controller.ForceRedraw();
  controller.engine()->ReloadSystemFonts();
  EXPECT_EQ(fake_api::world().redraws, 1);
  EXPECT_EQ(fake_api::world().font_reloads, 1);

  FlutterDesktopEngineRef raw = controller.engine()->engine();
  // The engine's registrar lookup returns the same ref as asking the C API directly.
  EXPECT_EQ(controller.engine()->GetRegistrarForPlugin("UrlLauncherWindows"),
            FlutterDesktopEngineGetPluginRegistrar(raw, "UrlLauncherWindows"));

  int frames = 0;
  // The next-frame callback fires once: two frames increment the counter only once.
  controller.engine()->SetNextFrameCallback([&] { ++frames; });
  fake_api::FireNextFrame(raw);
  fake_api::FireNextFrame(raw);
  EXPECT_EQ(frames, 1);
}

// A headless engine with no controller is destroyed exactly once, by its own destructor.
TEST_F(ControllerTest, HeadlessEngineIsDestroyedByItsOwner) {
  {
    flutter::FlutterEngine engine(flutter::DartProject(L"data"));
    ASSERT_NE(engine.engine(), nullptr);
    EXPECT_TRUE(engine.Run());
  }
  EXPECT_EQ(fake_api::world().engine_destroy_calls, 1);
}

// After ShutDown the raw engine is null and destroyed once. The messenger pointer stays usable,
// and a late send must neither crash nor destroy the engine again.
TEST_F(ControllerTest, MessengerOutlivesAShutDownEngine) {
  flutter::FlutterEngine engine(flutter::DartProject(L"data"));
  ASSERT_NE(engine.messenger(), nullptr);
  engine.ShutDown();
  EXPECT_EQ(engine.engine(), nullptr);
  const uint8_t byte = 1;
  engine.messenger()->Send("late", &byte, 1);
  EXPECT_EQ(fake_api::world().engine_destroy_calls, 1);
}

}  // namespace
