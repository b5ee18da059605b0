/*
 * Buffers chunks of child output and releases only the lines completed by a line feed. The partial
 * tail stays in pending_ until more data arrives or TakeRest empties it.
 */
#include "output_lines.h"

#include <cstring>
#include <utility>

void OutputLineSplitter::Append(const char* data, std::size_t size) {
  const void* zero = std::memchr(data, '\0', size);
  // Everything from the first zero byte onward in this chunk is dropped.
  if (zero != nullptr) size = static_cast<std::size_t>(static_cast<const char*>(zero) - data);
  pending_.append(data, size);
}

std::vector<std::string> OutputLineSplitter::TakeLines() {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Example: pending "a\r\n\nb" yields {"a"}, with the empty second line dropped, and leaves "b"
  // pending.
  for (std::size_t end = pending_.find('\n'); end != std::string::npos;
       end = pending_.find('\n', start)) {
    std::string line = pending_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  // Only the consumed lines are erased, so an unfinished line waits for the next chunk.
  pending_.erase(0, start);
  return lines;
}

std::string OutputLineSplitter::TakeRest() { return std::exchange(pending_, std::string()); }
