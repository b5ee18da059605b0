// Starting the KELVOR of one hostile group: the variable that shows a cmd
// expansion set, engines the group must not launch taken away first.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "hostile_input.h"
#include "kelvor/e2e/kelvor_run.h"

namespace kelvor::e2e::hostile {

inline bool LaunchForGroup(KelvorRun& run, const std::string& channel,
                           std::initializer_list<const wchar_t*> removed = {}) {
  for (const wchar_t* file : removed) run.folder().Remove(file);
  LaunchOptions options;
  options.environment[kExpandVariable] = kExpandValue;
  return run.StartAndWaitForChannel(channel, std::move(options));
}

inline bool IsAnswer(const driver::MethodReply& reply) {
  return reply.kind == driver::MethodReply::Kind::kSuccess ||
         reply.kind == driver::MethodReply::Kind::kError ||
         reply.kind == driver::MethodReply::Kind::kNotImplemented;
}

// The check for a call that carries `wrong`: an undecodable one must be
// answered "not implemented", any other goes to `check`.
inline std::function<void(const driver::MethodReply&)> For(
    const NamedValue& wrong, std::function<void(const driver::MethodReply&)> check) {
  if (wrong.decodes) return check;
  return [](const driver::MethodReply& reply) {
    EXPECT_EQ(reply.kind, driver::MethodReply::Kind::kNotImplemented);
  };
}

}  // namespace kelvor::e2e::hostile
