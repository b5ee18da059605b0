// Reading the arguments of a channel call.
#ifndef KELVOR_APP_SHARED_CHANNEL_ARGS_H_
#define KELVOR_APP_SHARED_CHANNEL_ARGS_H_

#include <string>

#include <flutter/encodable_value.h>

// The string under `key`; "" when the key is missing or holds anything but a
// string.
std::string GetStringArg(const flutter::EncodableMap& args, const char* key);

#endif  // KELVOR_APP_SHARED_CHANNEL_ARGS_H_
