#include "wintun_cleanup_command.h"

std::string OrphanWintunCleanupCommand() {
  // The regular expression needs "\\" to match one backslash of the id.
  return "powershell.exe -NoProfile -ExecutionPolicy Bypass -Command \""
         R"($ErrorActionPreference='SilentlyContinue'; Get-PnpDevice | )"
         R"(Where-Object { $_.InstanceId -match 'SWD\\WINTUN\\' -and $_.Status -eq 'Unknown' } | )"
         R"(ForEach-Object { pnputil /remove-device $_.InstanceId /force | Out-Null })"
         "\"";
}
