// Waiting for an engine process to end.
#ifndef KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_ENGINE_WAIT_H_
#define KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_ENGINE_WAIT_H_

#include <windows.h>

// True when `process` has ended within `milliseconds`, and also when the
// wait itself fails: a handle that cannot be waited on tells nothing of a
// live engine, and taking it for one would report a dead connection as up.
bool EngineEnded(HANDLE process, DWORD milliseconds);

#endif  // KELVOR_TUNNELS_SELF_ROUTED_SINGBOX_ENGINE_WAIT_H_
