// The root of the engines' data folders.
#ifndef KELVOR_TUNNELS_ROUTED_DATA_DIRECTORY_H_
#define KELVOR_TUNNELS_ROUTED_DATA_DIRECTORY_H_

#include <string>

// `path` in UTF-8, or its short 8.3 form when it holds non-ASCII letters and
// the volume gives an all-ASCII short form (openvpn.exe cannot open its files
// under a non-ASCII path).
std::string ToShortPathIfNonAscii(const std::wstring& path);

#endif  // KELVOR_TUNNELS_ROUTED_DATA_DIRECTORY_H_
