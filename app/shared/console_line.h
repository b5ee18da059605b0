// One console line of a manager, written whole so that lines of several
// threads do not interleave.
#ifndef KELVOR_APP_SHARED_CONSOLE_LINE_H_
#define KELVOR_APP_SHARED_CONSOLE_LINE_H_

#include <cstdio>
#include <string>

// `line`, its control characters escaped (EscapeLogText), and an end of
// line on `stream` (stdout or stderr), flushed.
void WriteConsoleLine(std::FILE* stream, const std::string& line);

#endif  // KELVOR_APP_SHARED_CONSOLE_LINE_H_
