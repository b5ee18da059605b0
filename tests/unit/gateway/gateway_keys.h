// Two well-formed gateway keys (32 bytes each, in Base64) and their
// hexadecimal forms, as the daemon names peers in its status.
#pragma once

inline constexpr char kKeyA[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
inline constexpr char kHexA[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
inline constexpr char kKeyB[] = "ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXp7fH1+f4CBgoM=";
inline constexpr char kHexB[] = "6465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f80818283";
