/*
 * Gives the gateway's data folder and its files an access list of their own. PrivateAccess gathers
 * three SIDs, builds an ACL from them and wraps it in a security descriptor. Each creating
 * function makes its own PrivateAccess, stops unless ready(), and hands Attributes() to
 * CreateDirectoryW or CreateFileW. It then calls Apply, because an object that already exists
 * keeps its old list at creation. Paths arrive as UTF-8 and are widened before each Windows call.
 */
#include "private_files.h"

#include <aclapi.h>
#include <shlobj.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "text_conversion.h"

namespace {

// A well-known SID in a buffer of its own.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  // SECURITY_MAX_SID_SIZE fits any SID. CreateWellKnownSid writes the real length back into size,
  // and the resize trims the buffer to it.
  DWORD size = SECURITY_MAX_SID_SIZE;
  std::vector<BYTE> sid(size);
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// The SID of the user the process runs as.
std::vector<BYTE> CurrentUserSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueHandle token(raw);
  DWORD size = 0;
  // This call only learns the needed size, so its failure is expected and ignored; size stays 0
  // when even that fails.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  // user->User.Sid points into buffer, which is freed on return, so the SID is copied into a
  // vector of its own.
  const DWORD length = GetLengthSid(user->User.Sid);
  std::vector<BYTE> sid(length);
  if (!CopySid(length, sid.data(), user->User.Sid)) return {};
  return sid;
}

}  // namespace

PrivateAccess::PrivateAccess() {
  sids_[0] = WellKnownSid(WinLocalSystemSid);
  sids_[1] = WellKnownSid(WinBuiltinAdministratorsSid);
  sids_[2] = CurrentUserSid();
  EXPLICIT_ACCESSW entries[3] = {};
  for (int i = 0; i < 3; ++i) {
    // Any SID that could not be found leaves acl_ null, so ready() is false and no caller creates
    // anything.
    if (sids_[i].empty()) return;
    entries[i].grfAccessPermissions = GENERIC_ALL;
    entries[i].grfAccessMode = SET_ACCESS;
    entries[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entries[i].Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // With TRUSTEE_IS_SID, ptstrName carries a pointer to the SID bytes held in sids_, which live
    // as long as this object.
    entries[i].Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids_[i].data());
  }
  PACL acl = nullptr;
  // SetEntriesInAclW allocates the ACL with LocalAlloc; the destructor releases it with LocalFree.
  if (SetEntriesInAclW(3, entries, nullptr, &acl) != ERROR_SUCCESS) return;
  acl_ = acl;
  if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    // Freeing and nulling acl_ makes ready() report false and keeps the destructor from freeing
    // the same ACL again.
    LocalFree(std::exchange(acl_, nullptr));
  }
}

PrivateAccess::~PrivateAccess() {
  if (acl_ != nullptr) LocalFree(acl_);
}

// The returned attributes point at descriptor_ inside this object, so they are valid only while it
// lives.
SECURITY_ATTRIBUTES PrivateAccess::Attributes() {
  return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
}

bool PrivateAccess::Apply(HANDLE object) const {
  return SetSecurityInfo(object, SE_FILE_OBJECT,
                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                         nullptr, acl_, nullptr) == ERROR_SUCCESS;
}

bool MakePrivateFolder(const std::string& folder) {
  PrivateAccess acl;
  if (!acl.ready()) return false;
  const std::wstring path = Utf8ToWide(folder);
  SECURITY_ATTRIBUTES attributes = acl.Attributes();
  if (CreateDirectoryW(path.c_str(), &attributes)) return true;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  // An existing folder is opened with FILE_FLAG_BACKUP_SEMANTICS, which is needed to get a
  // directory handle, and WRITE_DAC, so Apply can reset its list.
  UniqueHandle handle(CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return handle && acl.Apply(handle.get());
}

namespace {

constexpr char kFallbackDataDirectory[] = "C:\\ProgramData\\KELVOR";

// The all-users folder and "\KELVOR"; empty when the lookup fails.
std::string LookedUpDataDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return "";
  }
  return WideToUtf8(buffer) + "\\KELVOR";
}

}  // namespace

std::string GetProgramDataDirectory() {
  const std::string folder = LookedUpDataDirectory();
  // The fallback path is returned without being created or given the list.
  if (folder.empty()) return kFallbackDataDirectory;
  // A failure shows when a file cannot be written there.
  MakePrivateFolder(folder);
  return folder;
}

std::string ProgramDataDirectoryPath() {
  const std::string folder = LookedUpDataDirectory();
  return folder.empty() ? kFallbackDataDirectory : folder;
}

void DeleteSecretFiles(const std::string& folder) {
  for (const char* name : kSecretFileNames) DeleteFileQuietly(folder + "\\" + name);
}

bool WritePrivateFile(const std::string& path, const std::string& bytes) {
  PrivateAccess acl;
  if (!acl.ready()) return false;
  SECURITY_ATTRIBUTES attributes = acl.Attributes();
  UniqueHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  // An earlier file keeps its old list through CREATE_ALWAYS.
  if (!acl.Apply(file.get())) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    // Each WriteFile takes at most 1 MiB (1 << 20 bytes), so a chunk always fits the DWORD length.
    // A failed or zero-byte write ends the loop early.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
    done += written;
  }
  return true;
}

UniqueHandle OpenPrivateLogForAppend(const std::string& path) {
  PrivateAccess acl;
  if (!acl.ready()) return UniqueHandle();
  SECURITY_ATTRIBUTES attributes = acl.Attributes();
  UniqueHandle file(CreateFileW(Utf8ToWide(path).c_str(), FILE_APPEND_DATA | READ_CONTROL | WRITE_DAC,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  // If Apply fails, the handle is closed as `file` goes out of scope, and the caller gets an empty
  // handle.
  if (file && !acl.Apply(file.get())) return UniqueHandle();
  return file;
}

void DeleteFileQuietly(const std::string& path) { DeleteFileW(Utf8ToWide(path).c_str()); }
