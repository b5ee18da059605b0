/*
 * Converts between UTF-8 and UTF-16 with the Win32 code-page calls. Each function asks first for
 * the needed length with a null buffer, then sizes a string to it and converts a second time into
 * that string.
 */
#include "text_conversion.h"

#include <windows.h>

#include <cwchar>

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  // With -1 as the input length the count includes the terminator, so "ab" gives 3 and the string
  // gets 2 characters.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  // The buffer of a std::wstring has room for the terminator past size().
  std::wstring wide(static_cast<size_t>(length - 1), L'\0');
  // Writes `length` characters, the terminator included, into the space the string keeps past its
  // size.
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  // As in Utf8ToWide, the count includes the terminator, which is left out of the string's size.
  std::string utf8(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string Utf8FromUtf16(const wchar_t* utf16_string) {
  if (utf16_string == nullptr) return std::string();
  // WC_ERR_INVALID_CHARS makes the call return 0 on an unpaired surrogate, so target_length
  // becomes -1 and the next test gives "".
  const int target_length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string,
                                                 -1, nullptr, 0, nullptr, nullptr) -
                            1;
  if (target_length <= 0) return std::string();
  // The second call gets the exact length without the terminator, so it writes exactly
  // target_length bytes and no terminator.
  const int input_length = static_cast<int>(std::wcslen(utf16_string));
  std::string utf8(static_cast<size_t>(target_length), '\0');
  const int converted = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16_string,
                                            input_length, utf8.data(), target_length,
                                            nullptr, nullptr);
  // Any failure of the real conversion still gives "" rather than a half-filled string.
  if (converted == 0) return std::string();
  return utf8;
}
