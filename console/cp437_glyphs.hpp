#pragma once
// How a code-page-437 byte looks on a modern terminal.

#include <string>
#include <string_view>

namespace pitboard {

// Appends the glyph of `character` as the PC shows it in a text cell: every
// byte, the control range included, has a picture there. On a UTF-8 terminal
// that is the matching Unicode character; elsewhere printable ASCII stands
// for itself and anything else for '?'.
void appendGlyph(std::string& out, unsigned char character, bool utf8);

// Bytes from a file (a name, a time text) as they may be shown on a terminal
// or written to standard error, where a control byte would act on the
// terminal (an escape sequence can set its title or clear it): printable
// ASCII stands for itself, control bytes appear in caret notation (1Bh as
// "^[", 7Fh as "^?", as `cat -v` shows them), bytes 80h to FFh as their
// glyphs (appendGlyph).
std::string shownText(std::string_view fileBytes, bool utf8);

// Text made for output that may carry a file's bytes as they are (the
// board as CSV), made safe for a terminal by the same rule: control bytes in
// caret notation, line ends (CR, LF) kept; everything else unchanged.
std::string withControlsShown(std::string_view text);

}  // namespace pitboard
