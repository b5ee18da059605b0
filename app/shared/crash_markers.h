// The crash markers: REG_DWORD values under HKCU "Software\KELVOR" that say
// a firewall kill switch or the system proxy may still be applied. A marker
// is set before its change takes effect and cleared once it is undone, so a
// marker found at start-up means the previous run ended without undoing it.
#ifndef KELVOR_APP_SHARED_CRASH_MARKERS_H_
#define KELVOR_APP_SHARED_CRASH_MARKERS_H_

inline constexpr char kCrashMarkerKey[] = "Software\\KELVOR";
inline constexpr char kKillSwitchMarker[] = "KillSwitchActive";
inline constexpr char kProxyMarker[] = "ProxyActive";

// Each opens the key, changes one value and closes it again, so they need no
// lock; failures are silent. Any thread.
void MarkKillSwitchActive();
void MarkProxyActive();
void ClearKillSwitchMarker();
void ClearProxyMarker();

// True when the marker holds a non-zero REG_DWORD; absent, 0 or of another
// type means clean.
bool CrashMarkerSet(const char* marker);

#endif  // KELVOR_APP_SHARED_CRASH_MARKERS_H_
