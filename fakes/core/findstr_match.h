// findstr: its command line and its line matching.
//
// Search strings are literal unless /R is given (Windows findstr guesses
// "regular expression" for a plain argument; KELVOR always says /R when it
// means one). An argument with blanks is several strings, any of which may
// match; /C:"text" is one string with its blanks. /R knows the findstr
// subset: ^ $ . * [class] [^class] [a-z] \x and the word edges \< \>.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvor::fakes {

struct FindstrRequest {
  bool regex = false;          // /R (/L switches back)
  bool ignore_case = false;    // /I
  bool invert = false;         // /V
  bool at_begin = false;       // /B
  bool at_end = false;         // /E
  bool whole_line = false;     // /X
  bool line_numbers = false;   // /N
  bool names_only = false;     // /M
  std::vector<std::string> strings;
  std::vector<std::string> files;
  std::vector<std::string> warnings;  // "FINDSTR: /Q ignored"
};

// False with `error` set on a bad command line (no search string).
bool ParseFindstrArguments(const std::vector<std::string>& args, FindstrRequest& request,
                           std::string& error);

class FindstrMatcher {
 public:
  explicit FindstrMatcher(const FindstrRequest& request);
  ~FindstrMatcher();
  FindstrMatcher(const FindstrMatcher&) = delete;
  FindstrMatcher& operator=(const FindstrMatcher&) = delete;

  // The line without its end (no CR, no LF); /V is applied.
  bool Selects(std::string_view line) const;

 private:
  struct Compiled;
  FindstrRequest request_;
  std::vector<std::unique_ptr<Compiled>> patterns_;
};

// Cuts a text into lines at LF, dropping one CR before it; a last line
// without LF counts, an empty rest after the last LF does not.
std::vector<std::string_view> SplitLines(std::string_view text);

// The selected lines of one input, each ended by CR LF, with "prefix" (a
// file name and ":" when several files are searched) and /N numbers.
// `selected` is set when at least one line was selected.
std::string FindstrFilter(const FindstrMatcher& matcher, const FindstrRequest& request,
                          std::string_view input, std::string_view prefix, bool& selected);

}  // namespace kelvor::fakes
