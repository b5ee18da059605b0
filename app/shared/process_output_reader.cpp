/*
 * Echoes a child's piped output line by line. ReadProcessOutput reads chunks into an
 * OutputLineSplitter and passes each completed line to the writer; StartOutputReader does the same
 * on a detached thread. The two factories build writers for the console or the native log.
 */
#include "process_output_reader.h"

#include <windows.h>

#include <cstdio>
#include <thread>
#include <utility>

#include "console_line.h"
#include "native_log.h"
#include "output_lines.h"

void ReadProcessOutput(UniqueHandle pipe, const OutputLineWriter& write_line) {
  OutputLineSplitter lines;
  char buffer[4096];
  DWORD read = 0;
  // One byte of the buffer is never filled. A failed read, such as a broken pipe after every
  // writer closed, or a zero-byte read ends the loop.
  while (ReadFile(pipe.get(), buffer, sizeof(buffer) - 1, &read, nullptr) && read > 0) {
    lines.Append(buffer, read);
    for (const std::string& line : lines.TakeLines()) write_line(line);
  }
  const std::string rest = lines.TakeRest();
  // Output that did not end in a line feed is still delivered, once.
  if (!rest.empty()) write_line(rest);
}

void StartOutputReader(UniqueHandle pipe, OutputLineWriter write_line) {
  // The thread owns the pipe and the writer by move; the pipe closes when ReadProcessOutput
  // returns.
  std::thread([pipe = std::move(pipe), write_line = std::move(write_line)]() mutable {
    ReadProcessOutput(std::move(pipe), write_line);
  }).detach();
}

OutputLineWriter ConsoleOutputLines(const std::string& tag) {
  return [prefix = "KELVOR " + tag + ": [out] "](const std::string& line) {
    WriteConsoleLine(stdout, prefix + line);
  };
}

OutputLineWriter NativeLogOutputLines(const std::string& tag) {
  return [tag](const std::string& line) { WriteNativeLog(tag, line); };
}
