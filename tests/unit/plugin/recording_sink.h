// A listener of the plug-in's state stream that keeps each state it gets.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <flutter/encodable_value.h>
#include <flutter/event_sink.h>

namespace plugin_test {

class RecordingSink : public flutter::EventSink<flutter::EncodableValue> {
 public:
  explicit RecordingSink(std::vector<int64_t>* events) : events(events) {}

 protected:
  void SuccessInternal(const flutter::EncodableValue* event) override {
    events->push_back(std::get<int64_t>(*event));
  }
  void ErrorInternal(const std::string&, const std::string&, const flutter::EncodableValue*) override {}
  void EndOfStreamInternal() override {}

 private:
  std::vector<int64_t>* events;
};

}  // namespace plugin_test
