/*
 * Publishes fake-run records into a records folder that several fake processes share, and
 * serialises every write with a named mutex derived from the folder's path. Publish, Amend and
 * AddConfig each take a Lock before touching any file. Publish then raises the number in the
 * sequence file, copies the configuration files and writes the record file. Amend and AddConfig
 * rewrite a record that already has its number. Every file is written whole through
 * WriteFileAtomically, and each copy is named from its record's sequence number and its position
 * in the record's list.
 */
#include "record_writer.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "record_format.h"

namespace kelvor::fakes {
namespace {

constexpr wchar_t kSequenceFile[] = L"sequence.txt";

// One mutex per records folder: its name is made from the folder's full,
// lower-cased path, since a mutex name cannot hold backslashes.
std::wstring MutexName(const std::filesystem::path& folder) {
  std::wstring full(MAX_PATH * 4, L'\0');
  DWORD length = GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  // A zero return means failure, and a return at or above the buffer size is the size it needed.
  // In both cases the text is emptied, and the path is taken as given.
  full.resize(length > 0 && length < full.size() ? length : 0);
  if (full.empty()) full = folder.wstring();
  while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
  // Lower-casing makes differently cased spellings of one folder share one mutex.
  CharLowerBuffW(full.data(), static_cast<DWORD>(full.size()));
  std::uint64_t hash = 1469598103934665603ull;
  for (wchar_t c : full) {
    // A slash hashes like a backslash, so "C:/x" and "C:\x" give the same name.
    if (c == L'/') c = L'\\';
    hash = (hash ^ static_cast<std::uint16_t>(c)) * 1099511628211ull;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\KelvorFakeRecords-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

std::uint64_t ReadSequence(const std::filesystem::path& file) {
  std::uint64_t value = 0;
  if (std::optional<std::string> text = ReadWholeFile(file)) {
    // from_chars stops at the first non-digit. A missing or unparsable file leaves 0, so the first
    // record published in a folder gets number 1.
    std::from_chars(text->data(), text->data() + text->size(), value);
  }
  return value;
}

}  // namespace

// Holds the folder's mutex. A fake terminated while holding it leaves it
// abandoned; the next owner still gets it, and since every file is replaced
// whole, nothing half-written is left to repair.
class RecordWriter::Lock {
 public:
  explicit Lock(HANDLE mutex) : mutex_(mutex) {
    // A null handle is never waited on. The lock then goes ahead unowned, and the destructor
    // releases nothing.
    DWORD result = mutex_ ? WaitForSingleObject(mutex_, INFINITE) : WAIT_FAILED;
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
  }
  ~Lock() {
    if (owned_) ReleaseMutex(mutex_);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  HANDLE mutex_;
  bool owned_ = false;
};

RecordWriter::RecordWriter(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  // The mutex is created unowned; a process that finds it already made by name opens the same one.
  mutex_.Reset(CreateMutexW(nullptr, FALSE, MutexName(folder_).c_str()));
}

bool RecordWriter::Publish(FakeRecord& record, const std::vector<std::string>& configs) {
  Lock lock(mutex_.Get());
  std::filesystem::path sequence_file = folder_ / kSequenceFile;
  // The number is read and raised inside the lock. A file holding "41" gives this record 42, and
  // no other fake can take 42 in the meantime.
  record.sequence = ReadSequence(sequence_file) + 1;
  // The sequence file is written before anything else; if that write fails, nothing more is
  // written and Publish returns false.
  if (!WriteFileAtomically(sequence_file, std::to_string(record.sequence))) return false;
  // The copies are made before the record file exists, so the record lists them from the moment it
  // becomes visible.
  for (const std::string& file : configs) CopyConfig(record, file);
  return WriteFileAtomically(folder_ / RecordFileName(record.sequence), FormatRecord(record));
}

void RecordWriter::Amend(const FakeRecord& record) {
  Lock lock(mutex_.Get());
  WriteFileAtomically(folder_ / RecordFileName(record.sequence), FormatRecord(record));
}

void RecordWriter::AddConfig(FakeRecord& record, const std::string& file) {
  Lock lock(mutex_.Get());
  CopyConfig(record, file);
  WriteFileAtomically(folder_ / RecordFileName(record.sequence), FormatRecord(record));
}

void RecordWriter::CopyConfig(FakeRecord& record, const std::string& file) {
  std::filesystem::path original(Utf8ToWide(file));
  std::string base = WideToUtf8(original.filename().wstring());
  std::filesystem::path copy =
      folder_ / ConfigCopyFileName(record.sequence, record.configs.size() + 1, base);
  // An existing copy of that name is overwritten. A failed copy leaves the record unchanged, so
  // its index is used again by the next copy.
  if (!CopyFileW(original.c_str(), copy.c_str(), FALSE)) return;
  record.configs.push_back({file, copy});
}

}  // namespace kelvor::fakes
