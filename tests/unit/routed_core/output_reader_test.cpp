// The engine output reader on a real pipe: lines as they end, the rest once
// the writer has gone, and the pipe closed behind it.
#include "process_output_reader.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

struct Pipe {
  UniqueHandle read;
  UniqueHandle write;
};

Pipe MakePipe() {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0));
  return Pipe{UniqueHandle(read), UniqueHandle(write)};
}

void WriteAll(HANDLE pipe, const std::string& text) {
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  ASSERT_EQ(written, text.size());
}

TEST(ReadProcessOutput, WritesEachLineAndTheUnfinishedRest) {
  Pipe pipe = MakePipe();
  // A line split across two writes, an empty line and a trailing CR follow the same rules as the
  // splitter.
  WriteAll(pipe.write.get(), "first line\r\n\r\nsecond ");
  WriteAll(pipe.write.get(), "half\nno end\r");
  // Closing the write end lets the read reach end of pipe; this thread holds the only writer, so
  // without it ReadProcessOutput would never return.
  pipe.write.reset();
  std::vector<std::string> lines;
  ReadProcessOutput(std::move(pipe.read),
                    [&](const std::string& line) { lines.push_back(line); });
  EXPECT_THAT(lines, ElementsAre("first line", "second half", "no end\r"));
}

TEST(StartOutputReader, EndsOnItsOwnWhenTheWriterGoes) {
  Pipe pipe = MakePipe();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;
  StartOutputReader(std::move(pipe.read), [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
    changed.notify_all();
  });
  WriteAll(pipe.write.get(), "engine says hi\nbye");
  pipe.write.reset();
  std::unique_lock<std::mutex> lock(mutex);
  // The callback runs on the reader's thread, so lines is guarded by the mutex; the wait ends once
  // both lines, the unfinished bye included, arrive, or after ten seconds.
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return lines.size() == 2; }));
  EXPECT_THAT(lines, ElementsAre("engine says hi", "bye"));
}

}  // namespace
