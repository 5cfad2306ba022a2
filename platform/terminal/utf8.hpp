#pragma once
// Characters written as UTF-8, the program's one encoding of text for a
// person: the board, the messages, a terminal's glyphs, a key typed.

#include <cstddef>
#include <string>
#include <string_view>

namespace pitboard {

// Appends `character`, of the Basic Multilingual Plane (code page 437's
// pictures, a console's typed UTF-16 unit), as one to three bytes. Half of a
// surrogate pair is written as it comes, in three bytes.
void appendUtf8(std::string& out, char16_t character);

// How many characters `text` holds: its bytes that are not a character's
// continuation. Each takes one column of the board and the messages.
std::size_t charactersIn(std::string_view text);

}  // namespace pitboard
