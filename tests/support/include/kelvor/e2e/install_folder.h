// A fresh install folder for one end-to-end test: a copy of the built
// install folder (KELVOR.exe, DLLs, data\, the fake engines and tools\) in a
// temporary place, with an empty records folder for the fakes.
#pragma once

#include <filesystem>
#include <string>

namespace kelvor::e2e {

// The install folder the build laid out (..\install beside the test binaries).
std::filesystem::path BuiltInstallFolder();

class InstallFolder {
 public:
  // `name` makes the temporary folder recognisable; it is made unique.
  explicit InstallFolder(const std::string& name);
  ~InstallFolder();
  InstallFolder(const InstallFolder&) = delete;
  InstallFolder& operator=(const InstallFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path exe() const { return root_ / L"KELVOR.exe"; }
  std::filesystem::path tools() const { return root_ / L"tools"; }
  std::filesystem::path records() const { return records_; }
  std::filesystem::path data() const { return root_ / L"data"; }

  // Removes one file of the copy (e.g. a plug-in DLL or data\icudtl.dat).
  void Remove(const std::filesystem::path& relative);

 private:
  std::filesystem::path base_;
  std::filesystem::path root_;
  std::filesystem::path records_;
};

}  // namespace kelvor::e2e
