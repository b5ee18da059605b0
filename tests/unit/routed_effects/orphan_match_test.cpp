#include "orphan_match.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct PathCase {
  const wchar_t* folder;
  const wchar_t* image;
  bool orphan;
};

TEST(IsOrphanImagePath, MatchesTheInstallFolderFollowedByASeparatorInAnyCase) {
  const PathCase cases[] = {
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\KELVOR\\hysteria2.exe", true},
      {L"C:\\Apps\\KELVOR", L"c:\\apps\\kelvor\\hysteria2.exe", true},
      {L"C:\\Apps\\KELVOR", L"C:\\APPS\\KELVOR\\HYSTERIA2.EXE", true},
      {L"c:\\apps\\kelvor", L"C:\\Apps\\KELVOR\\tun2socks.exe", true},
      // Below the install folder is still inside it.
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\KELVOR\\sub\\hysteria2.exe", true},
      {L"C:\\Apps\\KELVOR\\", L"C:\\Apps\\KELVOR\\hysteria2.exe", true},
      {L"C:\\Apps\\KELVOR", L"C:/Apps/KELVOR/hysteria2.exe", true},
      {L"C:\\", L"C:\\hysteria2.exe", true},
      // A sibling whose name begins with the folder's is another program.
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\KELVOR-Old\\hysteria2.exe", false},
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\KELVORhysteria2.exe", false},
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\KELVOR", false},
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\KELVOR\\", true},
      {L"C:\\Apps\\KELVOR", L"C:\\Apps\\hysteria2.exe", false},
      {L"C:\\Apps\\KELVOR", L"D:\\Apps\\KELVOR\\hysteria2.exe", false},
      {L"C:\\Apps\\KELVOR", L"", false},
      // An unknown folder matches nothing rather than everything.
      {L"", L"C:\\Apps\\KELVOR\\hysteria2.exe", false},
      {L"", L"hysteria2.exe", false},
      {L"\\", L"\\hysteria2.exe", false},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(IsOrphanImagePath(c.folder, c.image), c.orphan)
        << testing::PrintToString(std::wstring(c.folder)) << " "
        << testing::PrintToString(std::wstring(c.image));
  }
}

TEST(IsOrphanName, ComparesTheWholeFileNameInAnyCase) {
  const std::vector<std::string> names = {"hysteria2.exe", "tun2socks.exe"};
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"hysteria2.exe", true},   {L"HYSTERIA2.EXE", true},  {L"Tun2Socks.exe", true},
      {L"hysteria2.ex", false},   {L"hysteria2.exe ", false}, {L"xhysteria2.exe", false},
      {L"naive.exe", false},      {L"", false},              {L"hysteria2", false},
  };
  for (const auto& [name, orphan] : cases) {
    EXPECT_EQ(IsOrphanName(name, names), orphan) << testing::PrintToString(std::wstring(name));
  }
  EXPECT_FALSE(IsOrphanName(L"hysteria2.exe", {}));
}

}  // namespace
