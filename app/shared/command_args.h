// The gate every outside value passes before it enters a route, netsh or
// firewall command line. No windows.h here.
#ifndef KELVOR_APP_SHARED_COMMAND_ARGS_H_
#define KELVOR_APP_SHARED_COMMAND_ARGS_H_

#include <string_view>

// True for 1 to 256 bytes, each an ASCII letter, an ASCII digit or one of
// "-", ".", "/", ":", "_". Anything cmd.exe could read as syntax fails.
bool IsSafeCommandArg(std::string_view value);

#endif  // KELVOR_APP_SHARED_COMMAND_ARGS_H_
