/*
 * Keeps a bounded tail of sing-box's output across runs and builds the console echo of each output
 * chunk.
 */
#include "singbox_output_tail.h"

void AppendToOutputTail(std::string& tail, std::string_view chunk) {
  // A chunk at or over the limit fills the whole tail by itself.
  if (chunk.size() >= kSingBoxLogTailBytes) {
    tail.assign(chunk.substr(chunk.size() - kSingBoxLogTailBytes));
    return;
  }
  tail.append(chunk);
  if (tail.size() > kSingBoxLogTailBytes) tail.erase(0, tail.size() - kSingBoxLogTailBytes);
}

std::string OutputEcho(std::string_view chunk) {
  return "[sing-box] " + std::string(chunk.substr(0, chunk.find('\0')));
}
