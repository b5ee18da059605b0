// The parameters an elevated restart passes on: this process's own
// arguments, exactly as it received them.
#ifndef KELVOR_APP_RESTART_PARAMETERS_H_
#define KELVOR_APP_RESTART_PARAMETERS_H_

#include <string>
#include <string_view>

// Everything after the program path of `command_line`, the way the command
// line splitter reads that path: up to the closing quote when it starts with
// one, else up to the first blank or tab. The blanks after it are dropped;
// the rest is kept byte for byte, so the new process splits it into the
// same arguments.
std::wstring RestartParameters(std::wstring_view command_line);

#endif  // KELVOR_APP_RESTART_PARAMETERS_H_
