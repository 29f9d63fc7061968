#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers over UTF-8 strings.
namespace zifran::text {

// Upper case for ASCII and the Latin-1 letters (ä→Ä, é→É; ß stays ß).
std::string toUpper(std::string_view s);
// The form used to compare names and search texts without regard to letter
// case: Unicode case folding (GLib's) of each code point where that keeps its
// UTF-8 length, which all letters of the European scripts do ("Straße" and
// "STRASSE" fold alike, "Łukasz" to "łukasz"); every byte offset into `s` is
// one into the result. Bytes that are not UTF-8 stay as they are.
std::string foldCase(std::string_view s);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

bool isValidUtf8(std::string_view s);
// The length of the well-formed UTF-8 sequence that starts at `at`; 0 where
// none does (overlong forms, surrogates and cut-off sequences included).
size_t utf8SequenceAt(std::string_view s, size_t at);
// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string& out, char32_t cp);
std::string cp1252ToUtf8(std::string_view s);
std::string cp437ToUtf8(std::string_view s);

std::string trimLeft(std::string_view s);
std::string trim(std::string_view s);
// Without leading and trailing blanks and tabs.
std::string trimBlanks(std::string_view s);

// The fields between separators; a final separator adds no empty field.
std::vector<std::string> split(std::string_view s, char separator);
// Lines without their line ends (LF or CR LF); a final line end adds no empty line.
std::vector<std::string> splitLines(std::string_view content);

} // namespace zifran::text
