// Engines that a test starts as if an earlier run of KELVOR had left them
// running: copies of the install folder's fakes, anywhere the test likes.
#pragma once

#include <filesystem>
#include <vector>

#include "kelvor/e2e/process.h"

namespace kelvor::e2e {

struct Leftover {
  std::filesystem::path program;
  Process process;
};

class LeftoverEngines {
 public:
  // Ends whatever still runs.
  ~LeftoverEngines();

  // Copies `original` to `program` (unless it is that file) and starts it
  // bare in its own folder, recording into `records`.
  const Leftover& Start(const std::filesystem::path& original, const std::filesystem::path& program,
                        const std::filesystem::path& records);

  const std::vector<Leftover>& all() const { return leftovers_; }
  size_t size() const { return leftovers_.size(); }

 private:
  std::vector<Leftover> leftovers_;
};

}  // namespace kelvor::e2e
