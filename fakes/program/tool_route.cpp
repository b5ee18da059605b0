// route: "print" shows the fake machine's table; add, delete and change
// succeed (the record is what tests look at).
#include "fake_run.h"
#include "route_table.h"

namespace kelvor::fakes {

int RunRoute(FakeRun& run) {
  RouteCommand command = ParseRouteArguments(run.args);
  if (command.command == "print") {
    std::string filter = command.arguments.empty() ? std::string() : command.arguments.front();
    WriteOut(FormatRoutePrint(DefaultRouteTable(), filter, !command.only_ipv6, !command.only_ipv4));
  }
  return 0;
}

}  // namespace kelvor::fakes
