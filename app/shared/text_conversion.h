// Conversions between the UTF-8 strings the program builds its paths and
// command lines with and the UTF-16 strings that Win32 takes.
#ifndef KELVOR_APP_SHARED_TEXT_CONVERSION_H_
#define KELVOR_APP_SHARED_TEXT_CONVERSION_H_

#include <string>

// UTF-8 to UTF-16. Ill-formed input gets replacement characters; an
// embedded null ends the text; empty or failed conversion gives "".
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8, the mirror image of Utf8ToWide.
std::string WideToUtf8(const std::wstring& text);

// UTF-16 to UTF-8 for the entry-point arguments and the logon task. Stricter
// than WideToUtf8: a null pointer or ill-formed UTF-16 (an unpaired
// surrogate) gives "".
std::string Utf8FromUtf16(const wchar_t* utf16_string);

#endif  // KELVOR_APP_SHARED_TEXT_CONVERSION_H_
