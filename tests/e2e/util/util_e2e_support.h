// Calling the utility channels of a running KELVOR through the driver.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "kelvor/driver.h"
#include "kelvor/e2e/kelvor_run.h"

namespace kelvor::e2e {

inline flutter::EncodableValue Text(const std::string& text) {
  return flutter::EncodableValue(text);
}

inline flutter::EncodableValue Map(flutter::EncodableMap map) {
  return flutter::EncodableValue(std::move(map));
}

inline driver::MethodReply Call(driver::Driver& driver, const std::string& channel,
                                const std::string& method,
                                const flutter::EncodableValue& arguments = {},
                                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  return driver.Invoke(channel, method, arguments, timeout);
}

// One KELVOR for the tests of a suite (ctest runs each test on its own, so
// there it is one KELVOR per test). The utility channels keep no state
// between calls; each test cleans the machine state it uses.
class SuiteRun {
 public:
  // Starts KELVOR and waits for `channel`; `further_sessions` lets the
  // driver accept the engines of instances that this one starts.
  static void Start(const std::string& name, const std::string& channel,
                    bool further_sessions = false, LaunchOptions options = {}) {
    run_ = std::make_unique<KelvorRun>(name);
    if (further_sessions) run_->driver().AllowFurtherSessions();
    run_->Start(std::move(options));
    launched_ = true;
    started_ = run_->driver().WaitForConnection(std::chrono::seconds(20)) &&
               run_->WaitForHandler(channel);
  }
  // Ends KELVOR at once: closing its window would wait for the start-up
  // cleanup of the tunnel managers, which these channels have no part in.
  static void Stop() {
    if (launched_) run_->process().Terminate();
    launched_ = started_ = false;
    run_.reset();
  }
  static bool started() { return started_; }
  static KelvorRun& run() { return *run_; }

 private:
  static inline std::unique_ptr<KelvorRun> run_;
  static inline bool launched_ = false;
  static inline bool started_ = false;
};

// What a run printed since the mark was made.
class OutputSince {
 public:
  explicit OutputSince(const KelvorRun& run)
      : run_(run), stdout_mark_(run.Stdout().size()), stderr_mark_(run.Stderr().size()) {}
  std::string Stdout() const { return run_.Stdout().substr(stdout_mark_); }
  std::string Stderr() const { return run_.Stderr().substr(stderr_mark_); }

 private:
  const KelvorRun& run_;
  size_t stdout_mark_;
  size_t stderr_mark_;
};

// "true" or "false" for a bool reply, a description of anything else.
inline std::string Describe(const driver::MethodReply& reply) {
  switch (reply.kind) {
    case driver::MethodReply::Kind::kSuccess:
      if (const auto* b = std::get_if<bool>(&reply.value)) return *b ? "true" : "false";
      if (const auto* i = std::get_if<int32_t>(&reply.value)) return std::to_string(*i);
      return "success";
    case driver::MethodReply::Kind::kError:
      return "error " + reply.error_code + ": " + reply.error_message;
    case driver::MethodReply::Kind::kNotImplemented:
      return "not implemented";
    case driver::MethodReply::Kind::kNoReply:
      return "no reply";
    case driver::MethodReply::Kind::kMalformed:
      return "malformed";
  }
  return "?";
}

}  // namespace kelvor::e2e
