/*
 * Escapes a line, appends a newline, writes it in one fwrite, and flushes.
 */
#include "console_line.h"

#include "log_escape.h"

void WriteConsoleLine(std::FILE* stream, const std::string& line) {
  const std::string whole = EscapeLogText(line) + "\n";
  std::fwrite(whole.data(), 1, whole.size(), stream);
  std::fflush(stream);
}
