#pragma once
// The PC's character set, code page 437, as the PC shows it in a text cell.

namespace pitboard {

// The Unicode character of the picture the PC shows for `character`: every
// byte, the control range included, has one there. A NUL cell shows as a
// blank, so it is a space rather than U+0000, which nothing would draw.
char16_t unicodeOfCp437(unsigned char character);

}  // namespace pitboard
