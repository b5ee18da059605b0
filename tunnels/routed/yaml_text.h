// Text values inside the YAML documents the program writes for its engines.
// No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_YAML_TEXT_H_
#define KELVOR_TUNNELS_ROUTED_YAML_TEXT_H_

#include <string>
#include <string_view>

// `value` as a YAML double-quoted scalar on one line, so that a value taken
// from a link or from the user reads back exactly and can never become
// document structure ("#", quotes, ": ", line breaks, indicators).
// Escaped: backslash, double quote, every C0 control, DEL, the C1 controls
// (U+0085 as \N), U+2028 and U+2029 (\L, \P), U+FEFF, U+FFFE and U+FFFF.
// Other characters are written as they are. A byte sequence that is not
// UTF-8 has no YAML form: each maximal ill-formed part becomes U+FFFD, so
// the document stays readable.
std::string YamlQuoted(std::string_view value);

#endif  // KELVOR_TUNNELS_ROUTED_YAML_TEXT_H_
