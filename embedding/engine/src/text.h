// UTF-16 and UTF-8 at the engine's Win32 boundary.
#ifndef KELVOR_ENGINE_TEXT_H_
#define KELVOR_ENGINE_TEXT_H_

#include <string>

namespace kelvor::engine {

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);

}  // namespace kelvor::engine

#endif  // KELVOR_ENGINE_TEXT_H_
