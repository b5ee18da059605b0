// Whether an engine's local port is open yet.
#ifndef KELVOR_APP_SHARED_PORT_PROBE_H_
#define KELVOR_APP_SHARED_PORT_PROBE_H_

#include <cstdint>

// True when netstat shows 127.0.0.1:port (or a longer port beginning with
// its digits) listening.
bool IsPortListening(int32_t port);

#endif  // KELVOR_APP_SHARED_PORT_PROBE_H_
