/*
 * The probe runs hidden, and exit code 0 means findstr matched a LISTENING line.
 */
#include "port_probe.h"

#include "command_runner.h"
#include "hidden_command_text.h"

bool IsPortListening(int32_t port) { return RunHiddenCommand(PortListeningCommand(port)) == 0; }
