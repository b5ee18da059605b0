/*
 * Builds the command texts that go to cmd.exe and decides when a command may bypass cmd.
 * DirectToolRunFor accepts a command only if it holds "%", ends in " >nul 2>&1", begins with a
 * bare tool name followed by a blank or nothing, and has no cmd operator outside double quotes. In
 * every other case the command stays with cmd.
 */
#include "hidden_command_text.h"

std::string HiddenCommandLine(const std::string& command) { return "cmd.exe /C " + command; }

std::string PortListeningCommand(int32_t port) {
  // The probe is a pipeline, so it always needs cmd; findstr's exit code becomes the command's
  // result.
  return "netstat -an | findstr \"127.0.0.1:" + std::to_string(port) +
         "\" | findstr LISTENING >nul 2>&1";
}

namespace {

constexpr char kToNul[] = ">nul 2>&1";

bool IsToolNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Characters that make cmd do more than start one program.
bool HasOperatorOutsideQuotes(const std::string& text) {
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '&' || c == '|' || c == '<' || c == '>' || c == '^' || c == '(' ||
                           c == ')' || c == '\r' || c == '\n')) {
      return true;
    }
  }
  return quoted;  // an unclosed quote: leave the reading to cmd
}

}  // namespace

std::optional<DirectToolRun> DirectToolRunFor(const std::string& command) {
  // Text without "%" is not expanded by cmd, so it gains nothing from bypassing cmd.
  if (command.find('%') == std::string::npos) return std::nullopt;
  const std::string ending = std::string(" ") + kToNul;
  // The command must be longer than the ending, so " >nul 2>&1" on its own is refused.
  if (command.size() <= ending.size() ||
      command.compare(command.size() - ending.size(), ending.size(), ending) != 0) {
    return std::nullopt;
  }
  std::string line = command.substr(0, command.size() - ending.size());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  std::size_t name_end = 0;
  while (name_end < line.size() && IsToolNameChar(line[name_end])) ++name_end;
  // Example: "netsh advfirewall ..." gives name_end 5 with a blank after it and passes. "netsh.exe
  // ..." stops at "." and is refused. A line of only "netsh" passes.
  if (name_end == 0 || (name_end < line.size() && line[name_end] != ' ')) return std::nullopt;
  if (HasOperatorOutsideQuotes(line)) return std::nullopt;
  // command_line keeps the tool name and its arguments, without the closing redirection or
  // trailing blanks.
  return DirectToolRun{line.substr(0, name_end), line};
}
