/*
 * Flushes the DNS cache by running the flush command hidden, then logs that it did.
 */
#include "command_runner.h"
#include "core_commands.h"
#include "routed_tunnel.h"

void RoutedTunnel::FlushDnsCache() const {
  RunHiddenCommand(kFlushDnsCommand);
  Log("DNS cache flushed");
}
