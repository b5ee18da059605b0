// Where the engine finds the project's files. Pure: no Win32 here.
#ifndef KELVOR_ENGINE_ENGINE_PATHS_H_
#define KELVOR_ENGINE_ENGINE_PATHS_H_

#include <string>

namespace kelvor::engine {

// True for "C:\x", "C:/x", "\\server\share" and "\x" (rooted on the
// current drive): paths that do not hang on the executable's folder.
bool IsAbsolutePath(const std::wstring& path);

// The path itself when absolute, else folder + "\" + path.
std::wstring ResolveAgainst(const std::wstring& folder, const std::wstring& path);

// The folder part of a file path ("C:\a\b.exe" gives "C:\a").
std::wstring FolderOf(const std::wstring& file_path);

}  // namespace kelvor::engine

#endif  // KELVOR_ENGINE_ENGINE_PATHS_H_
