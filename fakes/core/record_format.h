// The text form of a fake's record and the file names in a records folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kelvor/fake_records.h"

namespace kelvor::fakes {

// "key: value" lines; values keep their backslashes and blanks, only "%",
// CR and LF are written as %25, %0D, %0A so that one value is one line.
std::string FormatRecord(const FakeRecord& record);

// Config copies come back with the bare file name as `copy`. Nullopt when the
// text is not a record (wrong first line).
std::optional<FakeRecord> ParseRecord(std::string_view text);

// "record-00000042.txt": zero-padded so that a listing sorts in order.
std::string RecordFileName(std::uint64_t sequence);
bool IsRecordFileName(std::string_view name);

// Name of the copy of the `index`-th configuration file of a record.
std::string ConfigCopyFileName(std::uint64_t sequence, std::size_t index,
                               std::string_view original_base_name);

// A world value's name as a file name: lower case (names are
// case-insensitive), everything but letters, digits, "-", "_" and "." as %XX.
std::string WorldFileName(std::string_view name);

std::string EscapeValue(std::string_view value);
std::string UnescapeValue(std::string_view value);

std::string AsciiLower(std::string_view text);

}  // namespace kelvor::fakes
