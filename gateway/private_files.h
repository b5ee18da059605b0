// The gateway's data folder and its files. They hold the gateway's private
// key and the exit server's credentials, and the folder lies in the
// all-users data folder, so the folder and every file get a protected
// access list of their own: SYSTEM, Administrators and the user running
// KELVOR, nobody else.
#ifndef KELVOR_GATEWAY_PRIVATE_FILES_H_
#define KELVOR_GATEWAY_PRIVATE_FILES_H_

#include <windows.h>

#include <string>
#include <vector>

#include "unique_handle.h"

// The access list every gateway folder and file gets: full access for
// SYSTEM, Administrators and the user running KELVOR, inherited by what a
// folder holds, and protected, so nothing of the all-users folder's list
// is inherited. Wine keeps none of this, so tests read the descriptor here.
class PrivateAccess {
 public:
  PrivateAccess();
  ~PrivateAccess();
  PrivateAccess(const PrivateAccess&) = delete;
  PrivateAccess& operator=(const PrivateAccess&) = delete;

  bool ready() const { return acl_ != nullptr; }
  PSECURITY_DESCRIPTOR descriptor() { return &descriptor_; }
  // For CreateFile and CreateDirectory; not inheritable.
  SECURITY_ATTRIBUTES Attributes();
  // Puts the list on an object that already exists (CreateFile and
  // CreateDirectory ignore a new one then).
  bool Apply(HANDLE object) const;

 private:
  std::vector<BYTE> sids_[3];
  PACL acl_ = nullptr;
  SECURITY_DESCRIPTOR descriptor_{};
};

// The all-users application-data folder and "\KELVOR", created (or, when
// it exists, given the private access list again); "C:\ProgramData\KELVOR",
// not created, when the lookup fails. UTF-8.
std::string GetProgramDataDirectory();
// The same folder, neither created nor touched: for deleting files in it.
std::string ProgramDataDirectoryPath();

// The files of the data folder that hold the gateway's private key or the
// exit server's credentials.
inline constexpr const char* kSecretFileNames[] = {"kelgw_daemon.json", "kelgw_exit.json",
                                                   "kelgw_exit.yaml"};
// Deletes each of them from `folder`; missing files and failed deletions
// are ignored.
void DeleteSecretFiles(const std::string& folder);

// Makes `folder` (UTF-8) if missing and sets its private access list.
bool MakePrivateFolder(const std::string& folder);

// Replaces the file with `bytes`, written as they are, with the private
// access list. False when it cannot be opened; a later write error is not
// detected.
bool WritePrivateFile(const std::string& path, const std::string& bytes);

// Opens (or creates) the file for appending with the private access list,
// for a child's output (the launcher hands the child its own copy). Empty when it cannot be opened.
UniqueHandle OpenPrivateLogForAppend(const std::string& path);

// Deletes the file; a missing file or a failed deletion is ignored.
void DeleteFileQuietly(const std::string& path);

#endif  // KELVOR_GATEWAY_PRIVATE_FILES_H_
