// The reader threads that echo an engine's (or tun2socks') piped output.
#ifndef KELVOR_APP_SHARED_PROCESS_OUTPUT_READER_H_
#define KELVOR_APP_SHARED_PROCESS_OUTPUT_READER_H_

#include <functional>
#include <string>

#include "unique_handle.h"

// Where each line of the output goes.
using OutputLineWriter = std::function<void(const std::string& line)>;

// Reads until every writer has closed the pipe, hands each non-empty line
// to `write_line` (the unfinished rest once at the end) and closes the
// pipe.
void ReadProcessOutput(UniqueHandle pipe, const OutputLineWriter& write_line);

// ReadProcessOutput on a detached thread that holds only the pipe and the
// writer, so it may outlive its manager. Throws std::system_error when the
// thread cannot be created.
void StartOutputReader(UniqueHandle pipe, OutputLineWriter write_line);

// "KELVOR <tag>: [out] <line>" on standard output.
OutputLineWriter ConsoleOutputLines(const std::string& tag);
// The line in the native log under `tag`.
OutputLineWriter NativeLogOutputLines(const std::string& tag);

#endif  // KELVOR_APP_SHARED_PROCESS_OUTPUT_READER_H_
