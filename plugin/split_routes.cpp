/*
 * Deletes both split default routes through hidden route commands and logs the attempt, whether or
 * not either route existed.
 */
#include "split_routes.h"

#include "command_runner.h"
#include "trust_tunnel_log.h"

namespace vpn_plugin {

void ClearSplitDefaultRoutes() {
  RunHiddenCommand(kDeleteLowSplitRouteCommand);
  RunHiddenCommand(kDeleteHighSplitRouteCommand);
  Log("cleared stale split-default routes (0.0.0.0/1, 128.0.0.0/1)");
}

}  // namespace vpn_plugin
