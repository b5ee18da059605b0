// An event sink that records what it was given, for the channel tests.
#ifndef KELVOR_TESTS_UNIT_APP_RECORDING_SINK_H_
#define KELVOR_TESTS_UNIT_APP_RECORDING_SINK_H_

#include <flutter/encodable_value.h>
#include <flutter/event_sink.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Shared through a shared_ptr, so a test can still read the record after the channel has destroyed
// the sink.
struct SinkRecord {
  std::vector<flutter::EncodableValue> events;
  // Atomic so another thread can poll the count while events arrive.
  std::atomic<int> event_count{0};
  // Set by the sink's destructor, which lets a test see when the channel released the sink.
  bool destroyed = false;
};

class RecordingSink : public flutter::EventSink<flutter::EncodableValue> {
 public:
  explicit RecordingSink(std::shared_ptr<SinkRecord> record) : record_(std::move(record)) {}
  ~RecordingSink() override { record_->destroyed = true; }

 protected:
  // A null event is stored as a null EncodableValue, so events and event_count stay the same
  // length.
  void SuccessInternal(const flutter::EncodableValue* event) override {
    record_->events.push_back(event ? *event : flutter::EncodableValue());
    ++record_->event_count;
  }
  // Errors and end of stream are accepted but not recorded.
  void ErrorInternal(const std::string&, const std::string&,
                     const flutter::EncodableValue*) override {}
  void EndOfStreamInternal() override {}

 private:
  std::shared_ptr<SinkRecord> record_;
};

#endif  // KELVOR_TESTS_UNIT_APP_RECORDING_SINK_H_
