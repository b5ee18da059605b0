// The PowerShell line that removes Wintun devices earlier runs left behind:
// every Wintun device that Plug and Play reports as no longer present
// ("Unknown"). The routed managers run it through cmd.exe, the plug-in
// starts PowerShell with it directly. No windows.h here.
#ifndef KELVOR_APP_SHARED_WINTUN_CLEANUP_COMMAND_H_
#define KELVOR_APP_SHARED_WINTUN_CLEANUP_COMMAND_H_

#include <string>

// The whole command line, "powershell.exe ..." included; the script
// suppresses its own errors.
std::string OrphanWintunCleanupCommand();

#endif  // KELVOR_APP_SHARED_WINTUN_CLEANUP_COMMAND_H_
