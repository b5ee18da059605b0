/*
 * Turns the benchmark's arguments into BenchOptions, or sets an error text and returns nothing at
 * the first bad argument. Each argument is either "name=value" or a name followed by its value in
 * the next argument. The numeric options are looked up in a table of ranges and member pointers,
 * while "--rows" goes through ReadRows and may appear only once. KnownRowNames feeds both ReadRows
 * and the refusal text, and CycleRows uses kHysteria2Rows alone until "--rows" is given.
 */
#include "bench_options.h"

#include <algorithm>
#include <charconv>

namespace kelvor::bench {
namespace {

bool ReadWhole(const std::string& text, int low, int high, int& value) {
  int read = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, read);
  // The value must be the whole text: "5s" stops early, and "-1" parses but fails the range check.
  // On failure the value is left unchanged.
  if (error != std::errc() || stop != end || read < low || read > high) return false;
  value = read;
  return true;
}

// Every name "--rows" takes, from the same list it reads them by, so that
// the text names each row there is.
std::string RowNames() {
  std::string names;
  for (const std::string& name : KnownRowNames()) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// "none", or known engine names separated by commas, each once.
bool ReadRows(const std::string& text, std::vector<std::string>& rows) {
  std::vector<std::string> read;
  if (text != "none") {
    const std::vector<std::string> known = KnownRowNames();
    size_t begin = 0;
    while (true) {
      const size_t comma = text.find(',', begin);
      // Takes the text up to the next comma, or to the end. For "singbox,nope" it reads "singbox"
      // and then "nope", which is refused.
      const std::string name = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
      if (std::find(known.begin(), known.end(), name) == known.end()) return false;
      if (std::find(read.begin(), read.end(), name) != read.end()) return false;
      read.push_back(name);
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
  }
  // Rows are stored only after the whole list is accepted, so a refusal leaves them unchanged.
  // "none" stores an empty list.
  rows = read;
  return true;
}

}  // namespace

std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& arguments,
                                              std::string& error) {
  struct Known {
    const char* name;
    int low;
    int high;
    int BenchOptions::*field;
  };
  static constexpr Known kKnown[] = {
      {"--idle-seconds", 1, 3600, &BenchOptions::idle_seconds},
      {"--commands", 1, 1000, &BenchOptions::calibration_commands},
      {"--repeat", 3, 100, &BenchOptions::repetitions},
      {"--cycles", 1, 10000, &BenchOptions::cycles},
  };
  BenchOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string name = arguments[i];
    std::optional<std::string> value;
    // Splits at the first '=': "--idle-seconds=7" gives name "--idle-seconds" and value "7".
    if (const size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    const Known* known = nullptr;
    for (const Known& k : kKnown) {
      if (name == k.name) known = &k;
    }
    if (known == nullptr && name != "--rows") {
      error = "unknown option " + arguments[i];
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 == arguments.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      // The next argument becomes the value even if it starts with "--".
      value = arguments[++i];
    }
    if (known == nullptr) {
      // rows_given refuses a second "--rows", even one naming other rows.
      if (options.rows_given || !ReadRows(*value, options.engine_rows)) {
        error = "--rows takes none or engine names separated by commas, each once (" + RowNames() + "), not \"" +
                *value + "\"";
        return std::nullopt;
      }
      options.rows_given = true;
      continue;
    }
    // Writes through the member pointer, so a repeated option keeps its last value: "--commands 4
    // --commands=9" gives 9.
    if (!ReadWhole(*value, known->low, known->high, options.*(known->field))) {
      error = name + " takes a whole number from " + std::to_string(known->low) + " to " +
              std::to_string(known->high) + ", not \"" + *value + "\"";
      return std::nullopt;
    }
  }
  return options;
}

std::vector<std::string> KnownRowNames() {
  std::vector<std::string> names = KnownEngineRows();
  names.push_back(kHysteria2Rows);
  return names;
}

std::vector<std::string> CycleRows(const BenchOptions& options) {
  if (!options.rows_given) return {kHysteria2Rows};
  return options.engine_rows;
}

}  // namespace kelvor::bench
