/*
 * Turns bytes into terminal text one at a time, keeping no state between calls. Both string
 * functions share the caret helper for control bytes, but only the second lets line ends through.
 */
#include "console/cp437_glyphs.hpp"

#include "platform/terminal/cp437.hpp"
#include "platform/terminal/utf8.hpp"

namespace pitboard {

void appendGlyph(std::string& out, unsigned char character, bool utf8) {
  if (utf8) {
    appendUtf8(out, unicodeOfCp437(character));
  } else {
    out += (character >= 0x20 && character < 0x7F) ? static_cast<char>(character) : '?';
  }
}

namespace {

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// 1Bh as "^[", 7Fh as "^?".
void appendCaret(std::string& out, unsigned char control) {
  out += '^';
  // Flipping bit 6 serves both ends of the control range: 1Bh becomes 5Bh, "[", and 7Fh becomes
  // 3Fh, "?".
  out += static_cast<char>(control ^ 0x40);
}

}  // namespace

std::string shownText(std::string_view fileBytes, bool utf8) {
  std::string out;
  for (const char c : fileBytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
      out += c;
    else if (isControl(byte))
      appendCaret(out, byte);
    else
      appendGlyph(out, byte, utf8);
  }
  return out;
}

std::string withControlsShown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 80h up are not controls here, so UTF-8 sequences pass through whole; a tab
    // becomes "^I".
    if (isControl(byte) && c != '\r' && c != '\n')
      appendCaret(out, byte);
    else
      out += c;
  }
  return out;
}

}  // namespace pitboard
