// Control characters of a log line written visibly. Values from outside the
// program (an excluded route, a connection's name, an engine's output, a
// server's answer) end up in console and native-log lines; a CR or LF inside
// one would otherwise start a line of its own and could forge, say, a
// "connected!" line. No windows.h here.
#ifndef KELVOR_APP_SHARED_LOG_ESCAPE_H_
#define KELVOR_APP_SHARED_LOG_ESCAPE_H_

#include <string>
#include <string_view>

// `text` with "\r", "\n" and "\t" for CR, LF and TAB, and "\xHH" for the
// other C0 controls and DEL; the C1 controls (U+0080 to U+009F, which some
// terminals obey) as "\u0085". Every other byte, backslashes and invalid
// UTF-8 included, stays as it is, so paths read as they are.
std::string EscapeLogText(std::string_view text);

#endif  // KELVOR_APP_SHARED_LOG_ESCAPE_H_
