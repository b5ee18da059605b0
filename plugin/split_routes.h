// The two split default routes (0.0.0.0/1 and 128.0.0.0/1) that a tunnel of
// this system may have left; the plug-in deletes them before a run and on
// stop, whoever added them.
#ifndef KELVOR_PLUGIN_SPLIT_ROUTES_H_
#define KELVOR_PLUGIN_SPLIT_ROUTES_H_

namespace vpn_plugin {

inline constexpr char kDeleteLowSplitRouteCommand[] = "route delete 0.0.0.0 mask 128.0.0.0 >nul 2>&1";
inline constexpr char kDeleteHighSplitRouteCommand[] =
    "route delete 128.0.0.0 mask 128.0.0.0 >nul 2>&1";

// Runs both deletions, ignoring their exit codes, and logs that it did.
void ClearSplitDefaultRoutes();

}  // namespace vpn_plugin

#endif  // KELVOR_PLUGIN_SPLIT_ROUTES_H_
