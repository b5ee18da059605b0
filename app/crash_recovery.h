// The start-up repair of machine state that a crashed run left applied, each
// run only when its crash marker says so. Both run on the main thread before
// COM and before any window exists, the proxy first.
#ifndef KELVOR_APP_CRASH_RECOVERY_H_
#define KELVOR_APP_CRASH_RECOVERY_H_

// Turns the WinINET system proxy off and clears "ProxyActive". The proxy
// server and bypass list stay for the user's next choice.
void RecoverStaleSystemProxy();

// Restores the firewall's default outbound policy, deletes the routed
// managers' kill-switch rules and clears "KillSwitchActive". Each command
// gets a bounded wait, so a hanging netsh delays the start but cannot stop it.
void RecoverStaleKillSwitch();

#endif  // KELVOR_APP_CRASH_RECOVERY_H_
