// A page's bytes as the UTF-8 litehtml reads: the encoding taken from a byte order mark, else
// from a <meta charset> or http-equiv declaration near the top, else UTF-8 when the bytes are
// valid UTF-8 (but perhaps for a sequence cut short at their end, as a cut file's is), else the
// system language's legacy encoding; converted through iconv.
#pragma once
#include <string>
#include <string_view>

namespace EngineCharset {

// Bytes searched for a declaration, as browsers do.
constexpr size_t kPrescanBytes = 1024;

// The legacy encoding a browser reads undeclared pages in for a system language (by its number:
// Shift_JIS for Japanese, GBK for simplified and Big5 for traditional Chinese, EUC-KR for Korean,
// windows-1251 for Russian), windows-1252 for the others and for none (-1).
const char* LegacyOf(int language);

// The iconv name of the page's encoding ("UTF-8", "UTF-16LE", "CP1252", "CP932", ...): by its
// byte order mark, its declaration, UTF-8 when valid, else the legacy encoding given.
std::string Detect(std::string_view bytes, const char* legacy = nullptr);
// The iconv name for an encoding label as pages write it; empty when unknown.
std::string NameForLabel(std::string_view label);
// The page as UTF-8 without its byte order mark; what does not convert reads as U+FFFD.
std::string ToUtf8(std::string_view bytes, const char* legacy = nullptr);
std::string Convert(std::string_view bytes, const std::string& name);
// A text file's bytes as UTF-8 to show: the encoding by its byte order mark, else UTF-8 when
// valid, else the legacy encoding (a text declares nothing); controls no text holds read as U+FFFD.
std::string TextToUtf8(std::string_view bytes, const char* legacy = nullptr);
// Opens a converter for every encoding above and keeps it for the life of the process: their
// modules are then loaded and stay so, for a process that may load no library later.
void LoadConverters();

}  // namespace EngineCharset
