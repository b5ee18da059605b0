/*
 * Launches child processes for tests with a controlled environment, redirected standard handles,
 * optional job membership and an optional token without administrator rights. Process::Start
 * builds a quoted command line and a sorted Unicode environment block, and opens inheritable
 * output files. When a job is given, it creates the process suspended so it can be assigned to the
 * job before any code runs, then resumes it. Process keeps the process handle and pid, and
 * Running, WaitExit and Terminate all wait on that handle.
 */
#include "kelvor/e2e/process.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace kelvor::e2e {
namespace {

// Environment names are compared case-insensitively, so they are keyed by their uppercase form.
std::wstring Upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
  return s;
}

// The current environment with the options applied, as a sorted block.
std::vector<wchar_t> BuildEnvironment(const LaunchOptions& options) {
  // Later writes to the same uppercase name replace earlier ones, so options override inherited
  // values. For example, an inherited "Path" and an option "PATH" leave a single entry spelled
  // PATH.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // upper name -> (name, value)
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // The search starts at index 1 because some inherited entries begin with '=' as part of
      // their name.
      size_t eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      std::wstring name = entry.substr(0, eq);
      vars[Upper(name)] = {name, entry.substr(eq + 1)};
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : options.environment) vars[Upper(name)] = {name, value};
  // Prepends the folder. For example, prefix C:\t with PATH a;b gives C:\t;a;b. A missing PATH is
  // created and spelled PATH.
  if (options.path_prefix) {
    auto& path = vars[L"PATH"];
    if (path.first.empty()) path.first = L"PATH";
    path.second = options.path_prefix->wstring() + (path.second.empty() ? L"" : L";" + path.second);
  }
  std::vector<wchar_t> out;
  // std::map iterates in key order, which gives the sorted block that CreateProcess expects. Each
  // entry ends with a null, and one more null ends the block.
  for (const auto& [key, entry] : vars) {
    std::wstring line = entry.first + L"=" + entry.second;
    out.insert(out.end(), line.begin(), line.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

// This process's token with the Administrators group for deny only.
OwnedHandle TokenWithoutAdminRights() {
  HANDLE own = nullptr;
  // Throws on failure instead of silently launching with full rights.
  if (!OpenProcessToken(GetCurrentProcess(),
                        TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY, &own)) {
    throw std::runtime_error("OpenProcessToken failed: " + std::to_string(GetLastError()));
  }
  OwnedHandle own_token(own);
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  // Builds the SID of the built-in Administrators group.
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
    throw std::runtime_error("AllocateAndInitializeSid failed");
  }
  SID_AND_ATTRIBUTES disabled{admins, 0};
  HANDLE restricted = nullptr;
  // The one SID in the deny-only list leaves the group in the token, but only for deny entries.
  // The error is captured before FreeSid can overwrite it.
  const BOOL ok = CreateRestrictedToken(own_token.get(), 0, 1, &disabled, 0, nullptr, 0, nullptr,
                                        &restricted);
  const DWORD error = GetLastError();
  FreeSid(admins);
  if (!ok) throw std::runtime_error("CreateRestrictedToken failed: " + std::to_string(error));
  return OwnedHandle(restricted);
}

OwnedHandle OpenInheritableFile(const std::filesystem::path& file) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  // FILE_APPEND_DATA with OPEN_ALWAYS creates a missing file and keeps existing content, with
  // writes going to the end. The handle is inheritable so the child can use it.
  HANDLE h = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return OwnedHandle(h);
}

}  // namespace

Process Process::Start(const std::filesystem::path& program, const LaunchOptions& options) {
  // Quoting the program keeps a path with spaces as one argument. The buffer below is writable
  // because CreateProcessW may modify the command line.
  std::wstring command = L"\"" + program.wstring() + L"\"";
  if (!options.arguments.empty()) command += L" " + options.arguments;
  std::vector<wchar_t> command_buffer(command.begin(), command.end());
  command_buffer.push_back(L'\0');
  std::vector<wchar_t> environment = BuildEnvironment(options);

  OwnedHandle in, out, err;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  BOOL inherit = FALSE;
  // Handles are redirected only when some file is set. Standard input and any unset stream then go
  // to NUL. Handle inheritance is enabled only in that case.
  if (options.stdout_file || options.stderr_file) {
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    in = OwnedHandle(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 OPEN_EXISTING, 0, nullptr));
    out = options.stdout_file ? OpenInheritableFile(*options.stdout_file) : OpenInheritableFile(L"NUL");
    err = options.stderr_file ? OpenInheritableFile(*options.stderr_file) : OpenInheritableFile(L"NUL");
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdInput = in.get();
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    inherit = TRUE;
  }
  PROCESS_INFORMATION pi{};
  // An empty directory is passed as null, so the child starts in this process's current directory.
  std::wstring cwd = options.working_directory ? options.working_directory->wstring() : L"";
  OwnedHandle token;
  if (options.without_admin_rights) token = TokenWithoutAdminRights();
  // A job-bound child starts suspended so it cannot run, or start children of its own, outside the
  // job.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.job ? CREATE_SUSPENDED : 0);
  const BOOL created =
      token ? CreateProcessAsUserW(token.get(), program.c_str(), command_buffer.data(), nullptr,
                                   nullptr, inherit, flags,
                                   environment.data(), cwd.empty() ? nullptr : cwd.c_str(), &si,
                                   &pi)
            : CreateProcessW(program.c_str(), command_buffer.data(), nullptr, nullptr, inherit,
                             flags, environment.data(),
                             cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  if (!created) {
    throw std::runtime_error("CreateProcess failed for " + program.string() + ": " +
                             std::to_string(GetLastError()));
  }
  // Wrapping the thread handle closes it on every path, including the throws below.
  OwnedHandle thread(pi.hThread);
  Process p;
  p.process_ = OwnedHandle(pi.hProcess);
  p.pid_ = pi.dwProcessId;
  if (options.job) {
    // On failure the suspended child is killed before the throw, so no frozen process is left
    // behind. The error code is saved before TerminateProcess can change it.
    if (!AssignProcessToJobObject(options.job, pi.hProcess)) {
      const DWORD error = GetLastError();
      TerminateProcess(pi.hProcess, 1);
      throw std::runtime_error("AssignProcessToJobObject failed: " + std::to_string(error));
    }
    ResumeThread(thread.get());
  }
  return p;
}

// A zero-length wait that times out means the handle is not yet signalled, so the process is still
// running.
bool Process::Running() const { return WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

std::optional<DWORD> Process::WaitExit(std::chrono::milliseconds timeout) const {
  // Returns nullopt on timeout or wait failure. Otherwise it returns the exit code.
  if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void Process::Terminate(UINT code) const {
  // Does nothing if the process has already exited. Otherwise it waits up to 5 s for termination
  // to finish.
  if (Running()) {
    TerminateProcess(process_.get(), code);
    WaitForSingleObject(process_.get(), 5000);
  }
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string ReadFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace kelvor::e2e
