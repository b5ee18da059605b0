#include "tun2socks_commands.h"
#include "wintun_cleanup_command.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Tun2socksCommandLine, QuotesTheProgramTheDeviceAndTheProxy) {
  EXPECT_EQ(Tun2socksCommandLine("C:\\Program Files\\KELVOR\\tun2socks.exe", "KELVOR_HY2", 10810, "silent"),
            "\"C:\\Program Files\\KELVOR\\tun2socks.exe\" -device \"tun://KELVOR_HY2\" "
            "-proxy \"socks5://127.0.0.1:10810\" -loglevel silent");
  EXPECT_EQ(Tun2socksCommandLine("D:\\K\\tun2socks.exe", "KELVOR_NAIVE", 10812, "info"),
            "\"D:\\K\\tun2socks.exe\" -device \"tun://KELVOR_NAIVE\" "
            "-proxy \"socks5://127.0.0.1:10812\" -loglevel info");
}

TEST(AdapterProbeCommand, AsksNetshForTheNamedInterfaceQuietly) {
  EXPECT_EQ(AdapterProbeCommand("KELVOR_HY2"), "netsh interface show interface name=\"KELVOR_HY2\" >nul 2>&1");
  EXPECT_EQ(AdapterProbeCommand("KELVOR_NAIVE"),
            "netsh interface show interface name=\"KELVOR_NAIVE\" >nul 2>&1");
}

TEST(OrphanWintunCleanupCommand, IsTheFixedPowerShellLineWithDoubledBackslashes) {
  const std::string command = OrphanWintunCleanupCommand();
  EXPECT_EQ(command,
            "powershell.exe -NoProfile -ExecutionPolicy Bypass -Command \"$ErrorActionPreference="
            "'SilentlyContinue'; Get-PnpDevice | Where-Object { $_.InstanceId -match "
            "'SWD\\\\WINTUN\\\\' -and $_.Status -eq 'Unknown' } | ForEach-Object { pnputil "
            "/remove-device $_.InstanceId /force | Out-Null }\"");
  EXPECT_EQ(command.size(), 278u);
  // Each doubled pair in this C++ literal is one backslash, so the -match regex sees an escaped
  // backslash on both sides of WINTUN.
  EXPECT_NE(command.find("'SWD\\\\WINTUN\\\\'"), std::string::npos);
}

}  // namespace
