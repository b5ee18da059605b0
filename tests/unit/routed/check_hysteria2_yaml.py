#!/usr/bin/env python3
"""Reads every Hysteria2 configuration that hysteria2_yaml_dump writes with a
real YAML parser and checks that it maps back exactly to the link's values,
with no key added or lost.

  check_hysteria2_yaml.py WINE_LOADER DUMP_EXE OUT_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys

import yaml

LISTENERS = {
    "socks5": "127.0.0.1:10810",
    "http": "127.0.0.1:10811",
    "trafficStats": "127.0.0.1:9091",
}


def text(hex_value):
    # The configuration must be valid UTF-8, so the expected value is too.
    return bytes.fromhex(hex_value).decode("utf-8")


def expected_document(case):
    doc = {
        "server": text(case["server"]),
        "auth": text(case["auth"]),
        "tls": {"sni": text(case["sni"]), "insecure": False},
    }
    if case["obfs_type"] is not None:
        obfs_type = text(case["obfs_type"])
        doc["obfs"] = {"type": obfs_type, obfs_type: {"password": text(case["obfs_password"])}}
    for section, address in LISTENERS.items():
        doc[section] = {"listen": address}
    kind = case["resolver_type"]
    block = {"addr": text(case["resolver_addr"]), "timeout": "5s" if kind == "https" else "4s"}
    if case["resolver_sni"] is not None:
        block["sni"] = text(case["resolver_sni"])
    doc["resolver"] = {"type": kind, kind: block}
    if case["acl"] is not None:
        doc["acl"] = {"inline": [text(rule) for rule in case["acl"]]}
    return doc


def check(case, raw):
    problems = []
    if b"\r" in raw:
        problems.append("carriage return in the text")
    if not raw.endswith(b"\n"):
        problems.append("text does not end in a line feed")
    want = expected_document(case)
    # As built, and as the manager's text-mode stream puts it on disk.
    for label, data in (("LF", raw), ("CRLF", raw.replace(b"\n", b"\r\n"))):
        try:
            got = yaml.safe_load(data)
        except yaml.YAMLError as error:
            problems.append(f"{label}: does not parse: {error}")
            continue
        if got != want:
            problems.append(f"{label}: read back\n    {got!r}\n  expected\n    {want!r}")
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    wine, dump_exe, out = sys.argv[1:]
    out = os.path.abspath(out)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    # A relative folder keeps Unix paths out of the Windows program.
    run = subprocess.run([wine, dump_exe, os.path.basename(out)], cwd=os.path.dirname(out),
                         stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if run.returncode != 0:
        print(f"hysteria2_yaml_dump failed with {run.returncode}: {run.stderr.decode(errors='replace')}")
        return 1

    with open(os.path.join(out, "cases.jsonl"), encoding="ascii") as manifest:
        cases = [json.loads(line) for line in manifest if line.strip()]
    if not cases:
        print("no cases written")
        return 1

    failed = 0
    for case in cases:
        with open(os.path.join(out, case["file"]), "rb") as f:
            raw = f.read()
        problems = check(case, raw)
        if problems:
            failed += 1
            print(f"FAIL {case['name']}:")
            for problem in problems:
                print(f"  {problem}")
            print("  document:\n" + raw.decode("utf-8", errors="replace"))
        else:
            print(f"ok   {case['name']}")
    print(f"{len(cases) - failed} of {len(cases)} configurations read back exactly")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
