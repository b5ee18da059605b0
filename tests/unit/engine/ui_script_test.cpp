// Command words and the child environment of the console UI, and the
// engine's path rules.
#include "engine_paths.h"
#include "ui_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvor {
namespace {

// The cases show how TakeWord splits a line. Blanks around the word and the rest are dropped. A
// quoted word keeps its inner spaces and loses its quotes. An empty line gives two empty parts.
TEST(UiScriptTest, TakeWordSplitsOffOneWord) {
  struct Case {
    const char* line;
    const char* word;
    const char* rest;
  };
  const Case cases[] = {
      {"invoke ch start {\"a\": 1}", "invoke", "ch start {\"a\": 1}"},
      {"   wait   100  ", "wait", "100"},
      {"\"C:\\Program Files\\KELVOR.exe\" --x", "C:\\Program Files\\KELVOR.exe", "--x"},
      {"first-frame", "first-frame", ""},
      {"", "", ""},
  };
  for (const Case& test : cases) {
    auto [word, rest] = ui::TakeWord(test.line);
    EXPECT_EQ(word, test.word) << test.line;
    EXPECT_EQ(rest, test.rest) << test.line;
  }
  // A line counts as a comment only when a hash is its first non-blank character. Tab and carriage
  // return count as blank.
  EXPECT_TRUE(ui::IsBlankOrComment("  # note"));
  EXPECT_TRUE(ui::IsBlankOrComment(" \t\r"));
  EXPECT_FALSE(ui::IsBlankOrComment("echo # not a comment"));
}

// The expected list shows the BuildEnvironment rules. Entries keep their order. An override
// replaces the entry it matches regardless of case and takes the override's spelling. New
// overrides go at the end. The tool folder goes before the existing Path value, joined by a
// semicolon.
TEST(UiScriptTest, EnvironmentGetsOverridesAndPathPrefix) {
  const std::vector<std::wstring> current = {L"=C:=C:\\work", L"Path=C:\\Windows",
                                             L"KELVOR_DRIVER_ADDRESS=old", L"TEMP=C:\\t"};
  const std::vector<std::wstring> built = ui::BuildEnvironment(
      current, {L"kelvor_driver_address=127.0.0.1:5", L"KELVOR_FAKE_RECORDS=C:\\r"},
      L"C:\\tools");
  EXPECT_EQ(built, (std::vector<std::wstring>{L"=C:=C:\\work", L"Path=C:\\tools;C:\\Windows",
                                              L"kelvor_driver_address=127.0.0.1:5", L"TEMP=C:\\t",
                                              L"KELVOR_FAKE_RECORDS=C:\\r"}));
  // Without any path entry, one named PATH is appended. An empty PATH gets the folder alone, with
  // no trailing semicolon.
  EXPECT_EQ(ui::BuildEnvironment({L"A=1"}, {}, L"C:\\tools"),
            (std::vector<std::wstring>{L"A=1", L"PATH=C:\\tools"}));
  EXPECT_EQ(ui::BuildEnvironment({L"PATH="}, {}, L"C:\\tools"),
            (std::vector<std::wstring>{L"PATH=C:\\tools"}));
  // Each entry ends with a null, and one more null closes the block: 3+1+3+1+1 gives 9 characters.
  // An empty list still yields two nulls.
  EXPECT_EQ(ui::EnvironmentBlock({L"A=1", L"B=2"}), std::wstring(L"A=1\0B=2\0\0", 9));
  EXPECT_EQ(ui::EnvironmentBlock({}), std::wstring(L"\0\0", 2));
}

// A relative path joins the folder with exactly one backslash, even when the folder already ends
// in one. Drive paths with either slash, UNC paths and rooted paths come back unchanged, and an
// empty folder leaves the path as it is.
TEST(EnginePathsTest, RelativePathsHangOnTheFolder) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* path;
    const wchar_t* resolved;
  };
  const Case cases[] = {
      {L"C:\\app", L"data\\icudtl.dat", L"C:\\app\\data\\icudtl.dat"},
      {L"C:\\app\\", L"data", L"C:\\app\\data"},
      {L"C:\\app", L"D:\\other\\icudtl.dat", L"D:\\other\\icudtl.dat"},
      {L"C:\\app", L"d:/other", L"d:/other"},
      {L"C:\\app", L"\\\\server\\share\\data", L"\\\\server\\share\\data"},
      {L"C:\\app", L"\\rooted", L"\\rooted"},
      {L"", L"data", L"data"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(engine::ResolveAgainst(test.folder, test.path), test.resolved) << test.path;
  }
  // FolderOf cuts at the last slash of either kind and gives empty text when there is none.
  EXPECT_EQ(engine::FolderOf(L"C:\\app\\KELVOR.exe"), L"C:\\app");
  EXPECT_EQ(engine::FolderOf(L"Z:/work/tests/engine_test.exe"), L"Z:/work/tests");
  EXPECT_EQ(engine::FolderOf(L"KELVOR.exe"), L"");
}

}  // namespace
}  // namespace kelvor
