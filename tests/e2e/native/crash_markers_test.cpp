// The crash markers in HKCU "Software\KELVOR", set and cleared in process.
#include "crash_markers.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <vector>

#include "kelvor/e2e/machine_state.h"

namespace kelvor::e2e {
namespace {

// Each test starts and ends with no KELVOR key under HKCU, so no marker carries over from one test
// to the next.
class CrashMarkersTest : public ::testing::Test {
 protected:
  void SetUp() override { DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey); }
  void TearDown() override { DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey); }

  // The tests treat an empty result as the marker not being set.
  static std::optional<RegistryValue> Marker(const wchar_t* name) {
    return ReadValue(HKEY_CURRENT_USER, kKelvorKey, name);
  }
};

// Pairs each marker's value name with its set and clear functions, and with the other marker's
// name, which the tests check is left untouched.
struct MarkerFunctions {
  const wchar_t* name;
  void (*mark)();
  void (*clear)();
  const wchar_t* other;
};

const MarkerFunctions kMarkers[] = {
    {L"KillSwitchActive", MarkKillSwitchActive, ClearKillSwitchMarker, L"ProxyActive"},
    {L"ProxyActive", MarkProxyActive, ClearProxyMarker, L"KillSwitchActive"},
};

TEST_F(CrashMarkersTest, MarkCreatesTheKeyAndADwordOfOne) {
  for (const MarkerFunctions& m : kMarkers) {
    // The key is deleted on every pass, so mark must create the key itself.
    DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
    m.mark();
    const std::optional<RegistryValue> value = Marker(m.name);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_DWORD));
    // A REG_DWORD of 1, stored in little-endian byte order.
    EXPECT_EQ(value->bytes, (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_FALSE(Marker(m.other).has_value());
  }
}

TEST_F(CrashMarkersTest, ClearRemovesOnlyItsValueAndKeepsTheKey) {
  for (const MarkerFunctions& m : kMarkers) {
    // Both markers are set again on each pass, so every clear starts with both present.
    MarkKillSwitchActive();
    MarkProxyActive();
    m.clear();
    EXPECT_FALSE(Marker(m.name).has_value());
    EXPECT_TRUE(Marker(m.other).has_value());
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kKelvorKey));
    m.clear();  // a missing value is fine
    EXPECT_FALSE(Marker(m.name).has_value());
  }
}

TEST_F(CrashMarkersTest, ClearWithoutTheKeyCreatesNothing) {
  ClearKillSwitchMarker();
  ClearProxyMarker();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kKelvorKey));
  // With no key at all, the marker reads as not set.
  EXPECT_FALSE(CrashMarkerSet(kKillSwitchMarker));
}

TEST_F(CrashMarkersTest, OnlyANonZeroDwordCountsAsSet) {
  struct Case {
    std::optional<RegistryValue> value;
    bool set;
  };
  // Only a REG_DWORD with a non-zero value counts; a REG_SZ "1", a REG_BINARY 1 or a REG_QWORD 1
  // does not.
  const Case cases[] = {
      {std::nullopt, false},
      {RegistryValue{REG_DWORD, {1, 0, 0, 0}}, true},
      {RegistryValue{REG_DWORD, {2, 0, 0, 0}}, true},
      {RegistryValue{REG_DWORD, {0, 0, 0, 0}}, false},
      {RegistryValue{REG_SZ, {'1', 0, 0, 0}}, false},
      {RegistryValue{REG_BINARY, {1, 0, 0, 0}}, false},
      {RegistryValue{REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}}, false},
  };
  for (const Case& c : cases) {
    DeleteKeyTree(HKEY_CURRENT_USER, kKelvorKey);
    // Another value keeps the key present, so the nullopt case tests a missing value rather than a
    // missing key.
    SetDword(HKEY_CURRENT_USER, kKelvorKey, L"Other", 1);  // the key exists either way
    WriteValue(HKEY_CURRENT_USER, kKelvorKey, L"ProxyActive", c.value);
    // The type and byte count in the message show which case failed.
    EXPECT_EQ(CrashMarkerSet(kProxyMarker), c.set)
        << (c.value ? c.value->type : 0) << " " << (c.value ? c.value->bytes.size() : 0);
  }
}

}  // namespace
}  // namespace kelvor::e2e
