/*
 * Starts copies of a program that are left running without a job or output redirection, and
 * terminates all of them with exit code 1 when the holder is destroyed.
 */
#include "kelvor/e2e/leftover_engines.h"

namespace kelvor::e2e {

LeftoverEngines::~LeftoverEngines() {
  for (const Leftover& leftover : leftovers_) leftover.process.Terminate(1);
}

const Leftover& LeftoverEngines::Start(const std::filesystem::path& original,
                                       const std::filesystem::path& program,
                                       const std::filesystem::path& records) {
  // When the target path differs from the original, the binary is copied there first, overwriting
  // any old copy, so the process runs from that folder.
  if (program != original) {
    std::filesystem::create_directories(program.parent_path());
    std::filesystem::copy_file(original, program, std::filesystem::copy_options::overwrite_existing);
  }
  // The child gets only the records variable and its own folder as working directory, so it runs
  // until the destructor ends it.
  LaunchOptions options;
  options.environment[L"KELVOR_FAKE_RECORDS"] = records.wstring();
  options.working_directory = program.parent_path();
  leftovers_.push_back(Leftover{program, Process::Start(program, options)});
  return leftovers_.back();
}

}  // namespace kelvor::e2e
