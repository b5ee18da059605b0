/*
 * Helpers for UTF-8 and UTF-16 conversion, environment variables, whole-file reads, file
 * replacement by rename, and the start time of a live process. Each call is independent; the only
 * state is the counter that names temporary files. The world files are read and written through
 * these helpers.
 */
#include "win_util.h"

#include <atomic>
#include <fstream>
#include <iterator>

namespace kelvor::fakes {

// Empty text returns early, so neither call below is asked to convert zero characters.
std::wstring Utf8ToWide(std::string_view text) {
  if (text.empty()) return {};
  // The first call, with no buffer, returns only the UTF-16 length; the second call fills a string
  // of exactly that length. If the first call returns 0, the result is an empty string.
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::optional<std::string> EnvironmentVariable(const wchar_t* name) {
  // With no buffer, the call returns the size the value needs including its terminator, or 0 when
  // the variable is unset.
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  // The second call returns the length without the terminator; a result of at least `size` means
  // the value grew between the two calls, and that case gives nullopt.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return WideToUtf8(value);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // Binary mode keeps every byte as stored, so CR LF is not changed. An empty file gives an empty
  // string, not nullopt.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content) {
  // Unique per process and call, so that two writers never share a temp file.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  // A target "a.txt" in process 4242 on the first call gets "a.txt.tmp4242-1". The world readers
  // skip names containing ".tmp" for this reason.
  temp += L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
  {
    // The block closes the stream before the rename, so the content is flushed and the temporary
    // file is no longer held open.
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) return false;
  }
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // A failed rename leaves the target untouched and removes the temporary copy.
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::uint64_t> RunningProcessStartTime(DWORD pid) {
  // SYNCHRONIZE is needed for the wait below; the handle is closed when `process` goes out of
  // scope.
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!process) return std::nullopt;
  // A zero-time wait returns WAIT_TIMEOUT only while the process is still running; an exited
  // process is signalled.
  if (WaitForSingleObject(process.Get(), 0) != WAIT_TIMEOUT) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process.Get(), &created, &exited, &kernel, &user)) return std::nullopt;
  // Joins the two halves of the FILETIME into one 64-bit tick count, so two start times compare as
  // plain integers.
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace kelvor::fakes
