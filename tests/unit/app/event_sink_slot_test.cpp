/*
 * Tests EventSinkSlot, which holds at most one listener sink. Send delivers only when a listener
 * is present. A new Listen destroys and replaces the old sink, and Cancel drops it. An optional
 * greeting goes to the new sink only, and WithSink lets a caller look at the sink before deciding
 * to send. RecordingSink writes into a shared SinkRecord that outlives it, so tests can check
 * events and destruction afterwards. The last test races a sending thread against Cancel.
 */
#include "event_sink_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "recording_sink.h"

namespace {

using flutter::EncodableValue;

class EventSinkSlotTest : public testing::Test {
 protected:
  std::unique_ptr<RecordingSink> NewSink(const std::shared_ptr<SinkRecord>& record) {
    return std::make_unique<RecordingSink>(record);
  }

  EventSinkSlot slot_;
  // Shared records stay readable after the slot has destroyed the sink that wrote them.
  std::shared_ptr<SinkRecord> first_ = std::make_shared<SinkRecord>();
  std::shared_ptr<SinkRecord> second_ = std::make_shared<SinkRecord>();
};

TEST_F(EventSinkSlotTest, SendWithoutListenerIsDropped) {
  EXPECT_FALSE(slot_.Send(EncodableValue("lost")));
  // Without a listener, WithSink passes null, and its return value is handed back to the caller.
  EXPECT_TRUE(slot_.WithSink([](EventSinkSlot::Sink* sink) { return sink == nullptr; }));
}

TEST_F(EventSinkSlotTest, ListenerReceivesEvents) {
  slot_.Listen(NewSink(first_));
  EXPECT_TRUE(slot_.Send(EncodableValue("one")));
  EXPECT_TRUE(slot_.Send(EncodableValue(2)));
  ASSERT_EQ(first_->events.size(), 2u);
  EXPECT_EQ(first_->events[0], EncodableValue("one"));
  EXPECT_EQ(first_->events[1], EncodableValue(2));
}

TEST_F(EventSinkSlotTest, SecondListenReplacesTheFirst) {
  slot_.Listen(NewSink(first_));
  slot_.Listen(NewSink(second_));
  EXPECT_TRUE(first_->destroyed);
  slot_.Send(EncodableValue("newest only"));
  EXPECT_TRUE(first_->events.empty());
  ASSERT_EQ(second_->events.size(), 1u);
  EXPECT_EQ(second_->events[0], EncodableValue("newest only"));
}

TEST_F(EventSinkSlotTest, CancelThenSendSendsNothing) {
  slot_.Listen(NewSink(first_));
  slot_.Cancel();
  EXPECT_TRUE(first_->destroyed);
  EXPECT_FALSE(slot_.Send(EncodableValue("after cancel")));
  EXPECT_TRUE(first_->events.empty());
  // A second cancel with no sink must be harmless.
  slot_.Cancel();  // nothing left to drop
}

TEST_F(EventSinkSlotTest, OnListenGreetsOnlyTheNewListener) {
  slot_.Listen(NewSink(first_));
  slot_.Listen(NewSink(second_), [](EventSinkSlot::Sink& sink) {
    sink.Success(EncodableValue("current state"));
  });
  EXPECT_TRUE(first_->events.empty());
  ASSERT_EQ(second_->events.size(), 1u);
  EXPECT_EQ(second_->events[0], EncodableValue("current state"));
}

TEST_F(EventSinkSlotTest, WithSinkCanDecideNotToSend) {
  slot_.Listen(NewSink(first_));
  const bool connected = false;
  slot_.WithSink([&](EventSinkSlot::Sink* sink) {
    if (sink != nullptr && connected) sink->Success(EncodableValue("CONNECTED"));
  });
  EXPECT_TRUE(first_->events.empty());
}

// A worker keeps sending while the main thread cancels: once Cancel has
// returned, no further event reaches the old sink.
TEST_F(EventSinkSlotTest, NoEventReachesASinkAfterCancelReturned) {
  // The worker sends without pause. The main thread waits for 100 deliveries, cancels, then waits
  // for 1000 more send attempts so that sends are sure to be tried after Cancel. One 10 s deadline
  // bounds both waits; if it runs out, the GE checks fail instead of the test hanging.
  slot_.Listen(NewSink(first_));
  std::atomic<bool> stop{false};
  std::atomic<int> attempts{0};
  std::thread worker([&] {
    while (!stop) {
      slot_.Send(EncodableValue("tick"));
      ++attempts;
    }
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (first_->event_count < 100 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  slot_.Cancel();
  // Read right after Cancel returns, so any later delivery would push event_count above this
  // number.
  const int delivered = first_->event_count;
  const int attempts_at_cancel = attempts;
  while (attempts < attempts_at_cancel + 1000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  stop = true;
  worker.join();

  EXPECT_GE(delivered, 100);
  EXPECT_GE(attempts.load(), attempts_at_cancel + 1000);
  EXPECT_EQ(first_->event_count.load(), delivered);
}

}  // namespace
