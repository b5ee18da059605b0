/*
 * Flushes the DNS cache through FlushDnsCacheWithPrefix with the engine's console prefix.
 */
#include "dns_flush.h"
#include "routed_tunnel.h"

void RoutedTunnel::FlushDnsCache() const { FlushDnsCacheWithPrefix(engine.console_prefix); }
