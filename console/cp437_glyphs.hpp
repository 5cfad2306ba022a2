#pragma once
// How a code-page-437 byte looks on a modern terminal.

#include <string>

namespace pitboard {

// Appends the glyph of `character` as the PC shows it in a text cell: every
// byte, the control range included, has a picture there. On a UTF-8 terminal
// that is the matching Unicode character; elsewhere printable ASCII stands
// for itself and anything else for '?'.
void appendGlyph(std::string& out, unsigned char character, bool utf8);

}  // namespace pitboard
