// Which running processes are engines left behind by an earlier run of the
// program: the right file name, started from the program's own folder. No
// windows.h here.
#ifndef KELVOR_APP_SHARED_ORPHAN_MATCH_H_
#define KELVOR_APP_SHARED_ORPHAN_MATCH_H_

#include <string>
#include <string_view>
#include <vector>

// The process's file name as the snapshot reports it equals one of `names`
// (ASCII file names such as "hysteria2.exe"), in any letter case.
bool IsOrphanName(std::wstring_view exe_name, const std::vector<std::string>& names);

// The image path lies inside `install_folder` or a folder below it: the
// folder, then a separator, in any letter case, "\" and "/" alike. A sibling
// whose name merely begins with the folder's ("KELVOR-Old" beside "KELVOR")
// does not count, and an unknown (empty) folder matches nothing.
bool IsOrphanImagePath(std::wstring_view install_folder, std::wstring_view image_path);

#endif  // KELVOR_APP_SHARED_ORPHAN_MATCH_H_
