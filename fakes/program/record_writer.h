// Appends records to a records folder shared by concurrent fakes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kelvor/fake_records.h"
#include "win_util.h"

namespace kelvor::fakes {

class RecordWriter {
 public:
  explicit RecordWriter(std::filesystem::path folder);

  // Takes the next sequence number, copies the configuration files and makes
  // the record visible, all while holding the folder's lock: a reader that
  // sees record N also sees every record before it.
  bool Publish(FakeRecord& record, const std::vector<std::string>& configs);

  // Rewrites a published record (exit code, late configuration copies).
  void Amend(const FakeRecord& record);

  // Copies one more configuration file into the folder for a published record.
  void AddConfig(FakeRecord& record, const std::string& file);

 private:
  class Lock;
  void CopyConfig(FakeRecord& record, const std::string& file);

  std::filesystem::path folder_;
  UniqueHandle mutex_;
};

}  // namespace kelvor::fakes
