#!/usr/bin/env python3
"""Test timings for ctest's scheduling.

ctest starts the costliest tests first, using the timings of earlier runs in
BUILD/Testing/Temporary/CTestCostData.txt. A fresh clone has none, so the
long end-to-end tests would start in the order they were declared and the
last of them would run alone at the end. The test bed seeds the file from
the timings kept in tests/test_costs.txt.

  test_costs.py seed BUILD KEPT   writes BUILD's cost file when it has none:
                                  the kept timings, and for each lane test
                                  without one (ctest -N's list on stdin) a
                                  default that still puts it before the
                                  in-process tests
  test_costs.py keep BUILD KEPT   writes KEPT from BUILD's cost file (after a
                                  whole run, to refresh the kept timings)
"""
import json
import os
import sys

# Seconds given to a lane test that has no kept timing yet: more than any
# in-process test takes.
LANE_TEST_DEFAULT = 60.0
# Only timings from this many seconds up are kept: shorter tests fill the
# gaps in any order.
KEPT_FROM = 2.0


def cost_file(build):
    return os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")


def read_costs(path):
    costs = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            if line.strip() == "---":
                break
            fields = line.split()
            if len(fields) != 3:
                continue
            try:
                costs[fields[0]] = float(fields[2])
            except ValueError:
                continue
    return costs


def lane_tests(listing):
    try:
        tests = json.loads(listing).get("tests", [])
    except ValueError:
        return []
    return [t["name"] for t in tests
            if any(p.get("name") == "RESOURCE_GROUPS" for p in t.get("properties", []))]


def seed(build, kept):
    target = cost_file(build)
    if os.path.exists(target):
        return
    costs = read_costs(kept) if os.path.exists(kept) else {}
    for name in lane_tests(sys.stdin.read()):
        costs.setdefault(name, LANE_TEST_DEFAULT)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as out:
        for name, cost in sorted(costs.items()):
            out.write(f"{name} 1 {cost:.1f}\n")
        out.write("---\n")


def keep(build, kept):
    costs = read_costs(cost_file(build))
    with open(kept, "w", encoding="utf-8") as out:
        for name, cost in sorted(costs.items()):
            if cost < KEPT_FROM:
                continue
            out.write(f"{name} 1 {cost:.1f}\n")


def main(argv):
    if len(argv) != 4 or argv[1] not in ("seed", "keep"):
        sys.stderr.write(__doc__)
        return 2
    (seed if argv[1] == "seed" else keep)(argv[2], argv[3])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
