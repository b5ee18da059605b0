// The test driver's further sessions: a second engine that connects to the
// address of a driver that already has one (as a KELVOR relaunched by the
// first inherits its driver address).
#include "kelvor/driver.h"

#include <gtest/gtest.h>

#include <flutter/method_channel.h>
#include <flutter/standard_method_codec.h>

#include <future>
#include <memory>
#include <string>

#include "util_test_support.h"

namespace {

using namespace kelvor::util_test;
using kelvor::driver::Driver;
using kelvor::driver::MethodReply;

// Answers "who" with the engine's name.
std::unique_ptr<flutter::MethodChannel<flutter::EncodableValue>> AnswerWho(
    TestEngine& engine, const std::string& name) {
  // A channel named "test/who" on this engine's messenger, using the standard codec.
  auto channel = std::make_unique<flutter::MethodChannel<flutter::EncodableValue>>(
      engine.get()->messenger(), "test/who", &flutter::StandardMethodCodec::GetInstance());
  // The handler ignores the call and replies with the name, captured by value so the reply does
  // not depend on the caller's string.
  channel->SetMethodCallHandler(
      [name](const flutter::MethodCall<flutter::EncodableValue>&,
             std::unique_ptr<flutter::MethodResult<flutter::EncodableValue>> result) {
        result->Success(flutter::EncodableValue(name));
      });
  // The caller holds the channel for as long as the engine should keep answering.
  return channel;
}

std::string Who(Driver& driver) {
  // The call runs on another thread while PumpUntil drives this thread until the reply is ready.
  // The call itself gives up after 5 s.
  auto reply = std::async(std::launch::async, [&] {
    return driver.Invoke("test/who", "who", flutter::EncodableValue(), 5s);
  });
  PumpUntil([&] { return reply.wait_for(0s) == std::future_status::ready; });
  const MethodReply answer = reply.get();
  // A failed call returns a marker string, so a mismatch reads plainly in the test output.
  if (!answer.ok()) return "<no answer>";
  return std::get<std::string>(answer.value);
}

TEST(DriverSessionsTest, ALaterEngineOnTheSameAddressIsASessionOfItsOwn) {
  Driver driver;
  // Further sessions must be allowed before the second engine connects.
  driver.AllowFurtherSessions();
  TestEngine first(driver.address());
  ASSERT_TRUE(driver.WaitForConnection(5s));
  auto first_channel = AnswerWho(first, "first");

  TestEngine second(driver.address());
  // The second engine on the same address arrives as a session of its own, not as the first
  // driver's connection.
  std::unique_ptr<Driver> session = driver.TakeNextSession(5s);
  ASSERT_NE(session, nullptr);
  ASSERT_TRUE(session->WaitForConnection(5s));
  auto second_channel = AnswerWho(second, "second");

  EXPECT_EQ(session->address(), driver.address());
  // Both engines run in this test process, so the session reports its pid.
  EXPECT_EQ(session->engine_pid(), GetCurrentProcessId());
  EXPECT_TRUE(session->WaitForReport("engine_created", 5s).has_value());
  EXPECT_EQ(Who(driver), "first");
  EXPECT_EQ(Who(*session), "second");
  // No third session is waiting.
  EXPECT_EQ(driver.TakeNextSession(0ms), nullptr);

  // The channel is released before its engine is destroyed.
  second_channel.reset();
  second.Destroy();
  EXPECT_TRUE(session->WaitForDisconnect(5s));
  // Ending the second session leaves the first one connected and answering.
  EXPECT_TRUE(driver.IsConnected());
  EXPECT_EQ(Who(driver), "first");
}

TEST(DriverSessionsTest, WithoutFurtherSessionsThereAreNone) {
  Driver driver;
  TestEngine only(driver.address());
  ASSERT_TRUE(driver.WaitForConnection(5s));
  // Without AllowFurtherSessions, a second connection is never offered as a session.
  EXPECT_EQ(driver.TakeNextSession(100ms), nullptr);
}

}  // namespace
