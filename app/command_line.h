// The Dart entry-point arguments: the process's own command line.
#ifndef KELVOR_APP_COMMAND_LINE_H_
#define KELVOR_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

// Every argument after the program path, as UTF-8. An argument that cannot
// be converted becomes "" and keeps its place.
std::vector<std::string> GetCommandLineArguments();

#endif  // KELVOR_APP_COMMAND_LINE_H_
