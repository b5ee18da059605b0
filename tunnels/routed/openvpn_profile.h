// The OpenVPN profile as the user interface sends it, made safe to hand to
// openvpn.exe: directives that run scripts, load code, include other files
// or write files are commented out, a fixed security floor and the lines
// that tie the engine to our Wintun adapter are appended, and the server's
// host is read for the kill switch. No windows.h here.
#ifndef KELVOR_TUNNELS_ROUTED_OPENVPN_PROFILE_H_
#define KELVOR_TUNNELS_ROUTED_OPENVPN_PROFILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The directives whose lines never reach openvpn.exe, in the order the
// floor's pull filters name them.
const std::vector<std::string>& BlockedOvpnDirectives();
// Directives that load code into openvpn.exe, make it read a profile the
// sanitiser never sees, run its helper programs from another folder
// ("win-sys" moves the system folder its route and netsh runs come from) or
// write files where the profile says; blocked as the list above, but not
// pull-filtered (a server cannot push them).
const std::vector<std::string>& CodeLoadingOvpnDirectives();
// Inline blocks whose content is key or certificate data, copied untouched.
const std::vector<std::string>& FileOvpnDirectives();

inline constexpr char kOvpnBlockedPrefix[] = "# KELVOR-blocked: ";
inline constexpr char kOvpnAdapterName[] = "KELVOR-OpenVPN";

struct SanitizedOvpn {
  std::string text;
  std::size_t blocked = 0;  // lines commented out
};

// The directive a profile line gives openvpn.exe, read the way openvpn.exe
// reads its first word: leading white space skipped, quotes and backslash
// escapes resolved, a leading "--" dropped. "" for a blank line or a
// comment.
std::string OvpnLineDirective(std::string_view line);

// Rewrites the profile line by line; every line keeps its own line end (CR
// LF or LF).
SanitizedOvpn SanitizeOvpnConfig(std::string_view profile);

// The floor, the adapter lines a profile does not already mention, and the
// LAN filters when `block_lan` is set, each ended by CR LF.
std::string AppendSecurityFloor(std::string sanitized, bool block_lan);

// The host of the first active "remote" line, without its double quotes;
// "" when there is none.
std::string ExtractServerHost(std::string_view profile);

#endif  // KELVOR_TUNNELS_ROUTED_OPENVPN_PROFILE_H_
