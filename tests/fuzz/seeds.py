#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target: the string literals of the
unit tables that test the same code, and for the standard codec a few
messages of every kind, encoded here by the wire format's rules.

  seeds.py OUT_FOLDER        (writes OUT_FOLDER/<target>/seed-N)
"""
import hashlib
import os
import re
import struct
import sys

TOP = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))

TABLES = {
    "share_links": ["tests/unit/routed/hysteria2_uri_test.cpp",
                    "tests/unit/routed/naive_proxy_link_test.cpp"],
    "url_decode": ["tests/unit/routed/url_decode_test.cpp"],
    "hysteria2_yaml": ["tests/unit/routed/hysteria2_config_test.cpp",
                       "tests/unit/routed/yaml_text_test.cpp",
                       "tests/unit/routed/hysteria2_uri_test.cpp"],
    "json_scan": ["tests/unit/routed/json_scan_test.cpp"],
    "route_print": ["tests/unit/routed_effects/route_print_parse_test.cpp"],
    "openvpn_profile": ["tests/unit/openvpn/openvpn_profile_test.cpp",
                        "tests/unit/openvpn/openvpn_hostile_profile_test.cpp"],
    "endpoint_list": ["tests/unit/plugin/endpoint_addresses_test.cpp"],
    "gateway_status": ["tests/unit/gateway/status_text_test.cpp"],
    "wireguard_text": ["tests/unit/wireguard/wireguard_text_test.cpp"],
    "openvpn_commands": ["tests/unit/openvpn/openvpn_tapctl_test.cpp"],
    "route_dump_lines": ["tests/unit/plugin_tools/route_dump_lines_test.cpp",
                         "tests/unit/routed_effects/route_print_parse_test.cpp"],
    "connect_markers": ["tests/unit/plugin/connect_markers_test.cpp"],
    "control_protocol": ["tests/unit/gateway/control_protocol_test.cpp"],
    "command_args": ["tests/unit/routed/command_args_test.cpp"],
    "log_escape": ["tests/unit/reliability/log_escape_test.cpp"],
}


def with_name(name):
    """For a target that reads "TEXT NUL NAME": each literal beside the name
    the unit tests look for."""
    return lambda found: [s + b"\0" + name for s in found]


def as_chunks(found):
    """For a target that reads chunks cut at NUL: the table's literals in
    their order, two and all at once, so split markers are among them."""
    return [a + b"\0" + b for a, b in zip(found, found[1:])] + [b"\0".join(found)]


# Seeds made from a target's literals (in the order the file has them).
COMPOSED = {
    "wireguard_text": with_name(b"kelvor"),
    "openvpn_commands": with_name(b"KELVOR-OpenVPN"),
    "connect_markers": as_chunks,
}

LITERAL = re.compile(r'R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)"', re.S)
SIMPLE = {"n": b"\n", "r": b"\r", "t": b"\t", "0": b"\0", "\\": b"\\", '"': b'"',
          "'": b"'", "?": b"?", "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v"}


def unescape(body):
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        nxt = body[i + 1]
        if nxt == "x":
            j = i + 2
            while j < len(body) and body[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif nxt in "01234567" and nxt != "0" or (nxt == "0" and i + 2 < len(body) and body[i + 2] in "01234567"):
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in "01234567":
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        else:
            out += SIMPLE.get(nxt, nxt.encode("utf-8"))
            i += 2
    return bytes(out)


def literals(path):
    text = open(os.path.join(TOP, path), encoding="utf-8").read()
    # Adjacent literals ("a" "b") are one value in C++.
    text = re.sub(r'"\s*\n\s*"', "", text)
    for match in LITERAL.finditer(text):
        if match.group(2) is not None:
            yield match.group(2).encode("utf-8")
        else:
            yield unescape(match.group(3))


# ---- standard codec messages ----

def size(n):
    if n < 254:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfe" + struct.pack("<H", n)
    return b"\xff" + struct.pack("<I", n)


def value(v, out):
    """Appends v's encoding to out (a bytearray); alignment counts from 0."""
    if v is None:
        out.append(0)
    elif v is True:
        out.append(1)
    elif v is False:
        out.append(2)
    elif isinstance(v, int) and -2**31 <= v < 2**31:
        out.append(3)
        out += struct.pack("<i", v)
    elif isinstance(v, int):
        out.append(4)
        out += struct.pack("<q", v)
    elif isinstance(v, float):
        out.append(6)
        while len(out) % 8:
            out.append(0)
        out += struct.pack("<d", v)
    elif isinstance(v, str):
        data = v.encode("utf-8")
        out.append(7)
        out += size(len(data)) + data
    elif isinstance(v, bytes):
        out.append(8)
        out += size(len(v)) + v
    elif isinstance(v, list):
        out.append(12)
        out += size(len(v))
        for item in v:
            value(item, out)
    elif isinstance(v, dict):
        out.append(13)
        out += size(len(v))
        for key, item in v.items():
            value(key, out)
            value(item, out)
    return out


def codec_seeds():
    samples = [None, True, False, 7, -1, 2**40, 1.5, "", "host", "caf\u00e9", b"\x00\x01",
               [1, "a", None], {"host": "127.0.0.1", "port": 443, "timeout": 5000},
               {"config": "hy2://k@h:443", "killSwitchEnabled": True, "excludedRoutes": ["10.0.0.0/8"]},
               "x" * 300]
    seeds = [bytes(value(s, bytearray())) for s in samples]
    for method, args in [("tcpPing", {"host": "h", "port": 80}), ("start", {"config": "hy2://a@b"}),
                         ("status", None), ("listen", None)]:
        out = bytearray()
        value(method, out)
        value(args, out)
        seeds.append(bytes(out))
    seeds.append(bytes(value(12, bytearray([0]))))              # success envelope
    err = bytearray([1])
    for part in ("INVALID_ARGS", "host is required", None):
        value(part, err)
    seeds.append(bytes(err))                                        # error envelope
    # typed lists: int32 (9), int64 (10), float64 (11), float32 (14), aligned
    seeds.append(bytes([9, 2, 0, 0]) + struct.pack("<ii", 1, -2))
    seeds.append(bytes([10, 1]) + b"\0" * 6 + struct.pack("<q", 3))
    seeds.append(bytes([11, 1]) + b"\0" * 6 + struct.pack("<d", 2.5))
    seeds.append(bytes([14, 1, 0, 0]) + struct.pack("<f", 0.5))
    return seeds


def pigeon_seeds():
    """The codec's messages plus the API's custom values (types 129 to 134),
    alone and nested in lists and maps."""
    def custom(kind, inner):
        return bytes([kind]) + bytes(value(inner, bytearray()))
    state = custom(129, 2)
    code = custom(130, 7)
    field_code = custom(131, 1)
    field_name = custom(132, 3)
    field_error = bytes([134, 12, 2]) + field_code + field_name
    response = bytes([133, 12, 2]) + code + bytes([12, 1]) + field_error
    empty_response = bytes([133]) + bytes(value([None, None], bytearray()))
    wide_state = bytes([129, 4]) + struct.pack("<q", 1)
    seeds = codec_seeds() + [state, code, field_code, field_name, field_error, response,
                             empty_response, wide_state, custom(129, None)]
    seeds.append(bytes([12, 3]) + state + response + bytes([13, 1]) + bytes(value("k", bytearray())) + code)
    call = bytearray()
    value("dev.flutter.pigeon.IVpnManager.start", call)
    seeds.append(bytes(call) + bytes([12, 1]) + state)
    # A map keyed by lists of custom values, whose order is the values'
    # addresses: an aligned empty typed list moves with it.
    def key(n):
        return bytes([12, 1, 129, 3]) + struct.pack("<i", n)
    entry1 = key(1) + bytes([10, 0])
    entry1 += b"\0" * (-(2 + len(entry1)) % 8)
    seeds.append(bytes([13, 2]) + entry1 + key(2) + bytes(value("abc", bytearray())))
    return seeds


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    written = 0
    for seed in seeds:
        name = "seed-" + hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)
        written += 1
    return written


def main():
    out = sys.argv[1]
    for target, tables in TABLES.items():
        found = [s for path in tables for s in literals(path)]
        seeds = set(found)
        if target in COMPOSED:
            seeds.update(COMPOSED[target](found))
        write(os.path.join(out, target), sorted(seeds))
    write(os.path.join(out, "standard_codec"), codec_seeds())
    write(os.path.join(out, "pigeon_codec"), pigeon_seeds())


if __name__ == "__main__":
    main()
