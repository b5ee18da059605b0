/*
 * Any wait result other than a timeout counts as ended, WAIT_FAILED included.
 */
#include "singbox_engine_wait.h"

bool EngineEnded(HANDLE process, DWORD milliseconds) {
  return WaitForSingleObject(process, milliseconds) != WAIT_TIMEOUT;
}
