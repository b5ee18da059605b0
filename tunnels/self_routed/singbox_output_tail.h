// The newest part of sing-box's output, kept for "dumpLogs" across runs.
// No windows.h here.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_OUTPUT_TAIL_H_
#define KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_OUTPUT_TAIL_H_

#include <cstddef>
#include <string>
#include <string_view>

// However much sing-box prints, "dumpLogs" hands back at most this much.
inline constexpr std::size_t kSingBoxLogTailBytes = 16384;

// Appends `chunk` to `tail` and drops bytes from its front so that at most
// the last kSingBoxLogTailBytes remain.
void AppendToOutputTail(std::string& tail, std::string_view chunk);

// What the console echo of one output chunk shows: the chunk up to its
// first zero byte, after "[sing-box] ", with no line break added.
std::string OutputEcho(std::string_view chunk);

#endif  // KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_OUTPUT_TAIL_H_
