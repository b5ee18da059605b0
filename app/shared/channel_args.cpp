/*
 * Looks up one string argument in a channel call's map, with empty text standing for a missing or
 * non-string value.
 */
#include "channel_args.h"

std::string GetStringArg(const flutter::EncodableMap& args, const char* key) {
  const auto it = args.find(flutter::EncodableValue(std::string(key)));
  if (it == args.end()) return std::string();
  if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
  return std::string();
}
