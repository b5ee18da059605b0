// Cutting a child's output, as it arrives in chunks, into lines. No
// windows.h here.
#ifndef KELVOR_APP_SHARED_OUTPUT_LINES_H_
#define KELVOR_APP_SHARED_OUTPUT_LINES_H_

#include <cstddef>
#include <string>
#include <vector>

class OutputLineSplitter {
 public:
  // One chunk as read; its text ends at its first zero byte.
  void Append(const char* data, std::size_t size);
  // The complete lines so far, each without its line feed and one trailing
  // carriage return; empty lines are dropped.
  std::vector<std::string> TakeLines();
  // What is left once the output has ended, unchanged (a trailing carriage
  // return stays); "" when nothing is left.
  std::string TakeRest();

 private:
  std::string pending_;
};

#endif  // KELVOR_APP_SHARED_OUTPUT_LINES_H_
