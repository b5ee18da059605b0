// Clearing the system resolver's cache, shared by the routed managers and
// the plug-in, each of which writes the line with its own console prefix.
#ifndef KELVOR_APP_SHARED_DNS_FLUSH_H_
#define KELVOR_APP_SHARED_DNS_FLUSH_H_

#include <string>

// Runs "ipconfig /flushdns" hidden and waits for it, then writes
// `console_prefix` + "DNS cache flushed" to standard output, whether or not
// the flush worked.
void FlushDnsCacheWithPrefix(const std::string& console_prefix);

#endif  // KELVOR_APP_SHARED_DNS_FLUSH_H_
