/*
 * Runs the resolver-cache flush hidden and waits, then reports on standard output under the
 * caller's prefix; the flush's exit code is ignored.
 */
#include "dns_flush.h"

#include <cstdio>

#include "command_runner.h"
#include "console_line.h"
#include "hidden_command_text.h"

void FlushDnsCacheWithPrefix(const std::string& console_prefix) {
  RunHiddenCommand(kFlushDnsCommand);
  WriteConsoleLine(stdout, console_prefix + "DNS cache flushed");
}
