/*
 * Produces the text printed by a fake key and transfer tool. It derives a repeatable base64
 * "public" key from a base64 private key, and it turns a scenario's transfer-steps knob into
 * per-call answers. TransferPlan takes the steps from the applied knobs. StepOfCall picks the step
 * for the n-th call. TransferLine formats a counters step as one tab-separated peer line.
 */
#include "awg_text.h"

#include <charconv>

namespace kelvor::fakes {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPeerKey[] = "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8Dg=";

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

bool ReadCount(std::string_view text, std::int64_t& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The number must fill the whole text and be non-negative; from_chars accepts no leading '+'.
  return error == std::errc() && end == text.data() + text.size() && !text.empty() && out >= 0;
}

}  // namespace

// Ten 3-byte groups cover bytes 0 to 29 and give 40 characters. The last two bytes give three more
// characters plus one '=', for 44 in all.
std::string Base64Key(const unsigned char (&bytes)[32]) {
  std::string out;
  for (int i = 0; i < 30; i += 3) {
    const unsigned value = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(value >> 18) & 63];
    out += kAlphabet[(value >> 12) & 63];
    out += kAlphabet[(value >> 6) & 63];
    out += kAlphabet[value & 63];
  }
  // The low 8 bits are zero here, so the third character carries only the last 4 bits of
  // bytes[31].
  const unsigned value = (bytes[30] << 16) | (bytes[31] << 8);
  out += kAlphabet[(value >> 18) & 63];
  out += kAlphabet[(value >> 12) & 63];
  out += kAlphabet[(value >> 6) & 63];
  out += '=';
  return out;
}

std::optional<std::string> DerivePublicKey(std::string_view private_key) {
  while (!private_key.empty() &&
         (private_key.back() == ' ' || private_key.back() == '\r' || private_key.back() == '\n')) {
    private_key.remove_suffix(1);
  }
  // Trailing blanks are trimmed first. Only position 43 may be '='; the loop below requires the
  // first 43 characters to be base64 characters.
  if (private_key.size() != 44 || private_key.back() != '=') return std::nullopt;
  for (size_t i = 0; i < 43; ++i) {
    if (!IsBase64Char(private_key[i])) return std::nullopt;
  }
  // Not a curve, only a stable mapping: FNV-1a over the key, stretched.
  std::uint64_t hash = 1469598103934665603ull;
  unsigned char bytes[32];
  // Each output byte re-folds the whole key into the running hash, then folds in the index and
  // keeps bits 24 to 31. The same text therefore always gives the same 32 bytes.
  for (int i = 0; i < 32; ++i) {
    for (char c : private_key) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    hash = (hash ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
    bytes[i] = static_cast<unsigned char>(hash >> 24);
  }
  return Base64Key(bytes);
}

// Entries are split at each comma. Empty text, or a trailing comma, yields an empty entry, which
// has no colon and makes the whole result nullopt. For example, "10:20,fail" gives two steps.
std::optional<std::vector<TransferStep>> ParseTransferSteps(std::string_view text) {
  std::vector<TransferStep> steps;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(',', begin);
    std::string_view entry = text.substr(begin, end == std::string_view::npos ? end : end - begin);
    TransferStep step;
    if (entry == "fail") {
      step.kind = TransferStep::Kind::kFail;
    } else if (entry == "empty") {
      step.kind = TransferStep::Kind::kEmpty;
    } else {
      const size_t colon = entry.find(':');
      if (colon == std::string_view::npos || !ReadCount(entry.substr(0, colon), step.received) ||
          !ReadCount(entry.substr(colon + 1), step.sent)) {
        return std::nullopt;
      }
    }
    steps.push_back(step);
    if (end == std::string_view::npos) return steps;
    begin = end + 1;
  }
}

std::vector<TransferStep> TransferPlan(const std::vector<ScenarioKnob>& applied) {
  std::vector<TransferStep> plan;
  for (const ScenarioKnob& knob : applied) {
    if (knob.name != "transfer-steps" || knob.args.empty()) continue;
    // A later knob replaces an earlier plan. A knob whose text fails to parse leaves the previous
    // plan in place.
    if (auto steps = ParseTransferSteps(knob.args[0])) plan = *steps;
  }
  return plan;
}

TransferStep StepOfCall(const std::vector<TransferStep>& plan, std::uint64_t call) {
  if (plan.empty()) {
    TransferStep step;
    // With no plan, call 3 reports 15000 received and 3000 sent.
    step.received = static_cast<std::int64_t>(call) * 5000;
    step.sent = static_cast<std::int64_t>(call) * 1000;
    return step;
  }
  // Call 0 is treated as call 1. With a two-step plan, call 5 gives index 4, which is clamped to
  // the last step at index 1.
  const std::uint64_t index = call == 0 ? 0 : call - 1;
  return plan[index < plan.size() ? index : plan.size() - 1];
}

std::string TransferLine(const TransferStep& step) {
  return std::string(kPeerKey) + "\t" + std::to_string(step.received) + "\t" +
         std::to_string(step.sent) + "\n";
}

}  // namespace kelvor::fakes
