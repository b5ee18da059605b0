// Small readings that end-to-end tests of every subsystem take of one
// KELVOR run: status events, files, processes and console lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvor/driver.h"

namespace kelvor::e2e {

// The six strings of a status event; empty when the event is not one.
std::vector<std::string> StatusStrings(const driver::Event& event);

// The status word (sixth string) of each event.
std::vector<std::string> StatusWords(const std::vector<std::vector<std::string>>& events);

// A path as UTF-8, as KELVOR and the fakes' records write paths.
std::string Utf8Path(const std::filesystem::path& path);

// The file's bytes as they are; "" when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);

bool ProcessAlive(uint32_t pid);
bool WaitProcessGone(uint32_t pid, std::chrono::milliseconds timeout);

// LocalAppData "\KELVOR\" + word, as KELVOR's data folder for an engine.
std::filesystem::path EngineDataFolder(const std::string& word);

// The lines of a console text, without their CR LF.
std::vector<std::string> SplitLines(const std::string& text);

// Index of the first line holding `text` at or after `from`; -1 when there
// is none.
inline std::ptrdiff_t LineIndex(const std::vector<std::string>& lines, const std::string& text,
                                std::ptrdiff_t from = 0) {
  for (std::ptrdiff_t i = from; i < static_cast<std::ptrdiff_t>(lines.size()); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return -1;
}

// Each text in a line of its own, in this order; a line starting with a
// native-log time stamp counts by its text after it.
inline void ExpectLinesInOrder(const std::vector<std::string>& lines,
                               const std::vector<std::string>& expected) {
  std::ptrdiff_t at = -1;
  for (const std::string& text : expected) {
    const std::ptrdiff_t found = LineIndex(lines, text, at + 1);
    EXPECT_GT(found, at) << "missing or out of order: " << text;
    if (found > at) at = found;
  }
}

}  // namespace kelvor::e2e
