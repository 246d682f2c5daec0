/*
 * Converts text in two passes, one to measure and one to fill, and turns system error codes into
 * UTF-8 phrases that fit inside a longer message.
 */
#pragma once
// UTF-8 inside the program, UTF-16 at the Win32 API.

#include <windows.h>

#include <string>
#include <string_view>

namespace velmor::win32 {

inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  // With an explicit length no terminator is counted, so n is exactly the result's size. Empty
  // text has returned already, because the API fails on a length of 0.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

// The system's own text for an error code, on one line.
inline std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  // A code without a system text still gives the admin a number, such as "error 1234".
  std::wstring message = n ? std::wstring(buffer, n) : L"error " + std::to_wstring(code);
  // The system allocated this buffer; message holds its own copy by now.
  if (buffer) LocalFree(buffer);
  // Drops the usual ending, so "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  for (wchar_t& c : message) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return narrow(message);
}

}  // namespace velmor::win32
