// Private to the windowing layer: code page 437 text (cp437.cpp).
#pragma once

#include <string>

#include <QString>

namespace pm {

// Window texts are code page 437 bytes; Qt wants Unicode.
char16_t UnicodeOfCp437(unsigned char b);  // 0x00-0x1F and 0x7F as their display symbols
// What a terminal cell holding b shows: its code page 437 glyph, with 0x00
// and 0xFF blank.
char16_t UnicodeOfCell(unsigned char b);
QString FromCp437(const std::string &bytes);
// Texts that windows show (titles, static texts, buttons, boxes). The
// program's own texts are ASCII or code page 437, but the names it got from
// the system and puts into them (file names, paths) are the system's UTF-8:
// a text that is valid UTF-8 with bytes beyond ASCII is read as UTF-8, any
// other as code page 437. Entry fields hold bytes for the line and stay
// code page 437 (FromCp437).
QString FromWindowText(const std::string &bytes);
// Characters without a code page 437 byte become '?'.
std::string ToCp437(const QString &text);
char Cp437OfUnicode(char16_t u);

}  // namespace pm
