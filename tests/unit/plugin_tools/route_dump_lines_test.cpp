#include "route_dump_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// One table and the lines expected from it; name only labels a failure.
struct Case {
  const char* name;
  std::string table;
  Lines selected;
};

TEST(SelectRouteDumpLines, KeepsEveryLineThatMentionsADefaultOrSplitRoute) {
  const Case cases[] = {
      {"default route among others",
       "Active Routes:\n"
       "          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25\n"
       "        127.0.0.0        255.0.0.0         On-link         127.0.0.1    331\n",
       {"          0.0.0.0          0.0.0.0      192.168.1.1    192.168.1.50     25"}},
      {"split routes of a tunnel",
       "          0.0.0.0        128.0.0.0         On-link        172.16.0.2      5\n"
       "        128.0.0.0        128.0.0.0         On-link        172.16.0.2      5\n",
       {"          0.0.0.0        128.0.0.0         On-link        172.16.0.2      5",
        "        128.0.0.0        128.0.0.0         On-link        172.16.0.2      5"}},
      // A plain substring test: these hold "0.0.0.0" too.
      {"10.0.0.0 and a 240.0.0.0 mask",
       "         10.0.0.0      255.0.0.0         On-link          10.0.0.5    281\n"
       "        224.0.0.0        240.0.0.0         On-link         127.0.0.1    331\n"
       "      192.168.1.0    255.255.255.0         On-link      192.168.1.50    281\n",
       {"         10.0.0.0      255.0.0.0         On-link          10.0.0.5    281",
        "        224.0.0.0        240.0.0.0         On-link         127.0.0.1    331"}},
      {"no default routes",
       "IPv4 Route Table\n        127.0.0.0        255.0.0.0         On-link         127.0.0.1    331\n",
       {}},
      {"last line without a line feed", "a\n0.0.0.0 last", {"0.0.0.0 last"}},
      {"empty file", "", {}},
      {"a dot short", "0.0.0 and 28.0.0.0\n", {}},
  };
  for (const Case& c : cases) {
    // The case name follows the expectation so a failure says which table broke, and EXPECT_EQ
    // lets the loop go on to the rest.
    EXPECT_EQ(vpn_plugin::SelectRouteDumpLines(c.table), c.selected) << c.name;
  }
}

}  // namespace
