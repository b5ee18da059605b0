/*
 * Reads the records that fakes publish into a records folder, and lets tests wait for them.
 * ReadRecords lists the folder, parses each record file, sorts by sequence number and then fills
 * in numbers the listing missed. RecordsOf and the WaitFor functions filter that list. The waits
 * reread the whole folder on each poll. WriteScenario places the scenario file in the same folder,
 * which it creates first.
 */
#include "kelvor/fake_records.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "record_format.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

// Time between rereads of the folder while waiting.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

std::optional<FakeRecord> ReadRecordFile(const std::filesystem::path& records,
                                         const std::filesystem::path& file) {
  std::optional<std::string> text = ReadWholeFile(file);
  if (!text) return std::nullopt;
  std::optional<FakeRecord> record = ParseRecord(*text);
  if (!record) return std::nullopt;
  // Copy paths are stored relative to the folder and made full here.
  for (ConfigCopy& config : record->configs) config.copy = records / config.copy;
  return record;
}

}  // namespace

std::vector<FakeRecord> ReadRecords(const std::filesystem::path& records) {
  std::vector<FakeRecord> all;
  std::error_code error;
  // A listing that cannot be opened is ignored and gives no records.
  for (const auto& entry : std::filesystem::directory_iterator(records, error)) {
    std::string name = WideToUtf8(entry.path().filename().wstring());
    // Other files in the folder, such as the sequence file, the scenario and configuration copies,
    // are skipped.
    if (!IsRecordFileName(name)) continue;
    if (std::optional<FakeRecord> record = ReadRecordFile(records, entry.path())) {
      all.push_back(std::move(*record));
    }
  }
  std::sort(all.begin(), all.end(),
            [](const FakeRecord& a, const FakeRecord& b) { return a.sequence < b.sequence; });
  // A listing taken while other fakes rename their records into the folder
  // may pass over a file that was there all along, and a file being replaced
  // may fail to open once. The numbers are consecutive, so every gap below
  // the highest one seen is looked up by its own name.
  std::vector<FakeRecord> gaps;
  std::uint64_t expected = 1;
  for (const FakeRecord& record : all) {
    // If 1, 2 and 5 were listed, 3 and 4 are opened by name. Numbers above the highest listed one
    // are not looked for.
    for (; expected < record.sequence; ++expected) {
      if (std::optional<FakeRecord> found =
              ReadRecordFile(records, records / Utf8ToWide(RecordFileName(expected)))) {
        // A gap is kept only if the file parses and carries the number it was looked up by.
        if (found->sequence == expected) gaps.push_back(std::move(*found));
      }
    }
    expected = record.sequence + 1;
  }
  if (!gaps.empty()) {
    all.insert(all.end(), std::make_move_iterator(gaps.begin()), std::make_move_iterator(gaps.end()));
    // The list is sorted again because the gaps were appended at the end.
    std::sort(all.begin(), all.end(),
              [](const FakeRecord& a, const FakeRecord& b) { return a.sequence < b.sequence; });
  }
  return all;
}

std::vector<FakeRecord> RecordsOf(const std::vector<FakeRecord>& all, std::string_view tool) {
  std::string wanted = AsciiLower(tool);
  std::vector<FakeRecord> out;
  for (const FakeRecord& record : all) {
    // Tool names are compared without regard to ASCII case.
    if (AsciiLower(record.tool) == wanted) out.push_back(record);
  }
  return out;
}

std::vector<FakeRecord> WaitForRecords(const std::filesystem::path& records,
                                       const RecordMatch& match, std::size_t count,
                                       std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::vector<FakeRecord> matching;
    for (FakeRecord& record : ReadRecords(records)) {
      if (match(record)) matching.push_back(std::move(record));
    }
    // Returns as soon as enough records match. At the deadline it returns whatever matched, which
    // may be fewer. A count of 0 returns after the first read.
    if (matching.size() >= count || std::chrono::steady_clock::now() >= deadline) return matching;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::optional<FakeRecord> WaitForRecord(const std::filesystem::path& records,
                                        const RecordMatch& match,
                                        std::chrono::milliseconds timeout) {
  std::vector<FakeRecord> found = WaitForRecords(records, match, 1, timeout);
  if (found.empty()) return std::nullopt;
  // With several matches, the one with the lowest sequence number is returned.
  return found.front();
}

void WriteScenario(const std::filesystem::path& records, std::string_view text) {
  std::error_code error;
  // A failure to create the folder is ignored here; the atomic write is still attempted.
  std::filesystem::create_directories(records, error);
  WriteFileAtomically(records / kScenarioFileName, text);
}

}  // namespace kelvor::fakes
