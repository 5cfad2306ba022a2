/*
 * Checks the encoder on both sides of each change in length, and the counter on mixed, four-byte
 * and malformed text.
 */
#include "platform/terminal/utf8.hpp"

#include <gtest/gtest.h>

namespace pitboard {
namespace {

TEST(Utf8, EachCharacterInAsFewBytesAsItTakes) {
  const struct {
    char16_t character;
    const char* bytes;
  } cases[] = {
      {u'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {u'\u00E9', "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {u'\u2591', "\xE2\x96\x91"},
      {u'\uFFFD', "\xEF\xBF\xBD"},
      {0xD83D, "\xED\xA0\xBD"},
  };
  for (const auto& c : cases) {
    // The x already there shows that the bytes are appended and that what the string held stays.
    std::string out = "x";
    appendUtf8(out, c.character);
    EXPECT_EQ(out, std::string("x") + c.bytes) << static_cast<int>(c.character);
  }
}

TEST(Utf8, CharactersAreCountedByTheirFirstBytes) {
  // The four bytes from F0 count once, which with the five characters of " flag" makes 6.
  const struct {
    const char* text;
    std::size_t characters;
  } cases[] = {
      {"", 0},
      {"Sven Maris", 10},
      {"Ren\xC3\xA9 \xC3\x96lzer", 10},
      {"\xE2\x96\x91\xE2\x96\x92", 2},
      {"\xF0\x9F\x8F\x81 flag", 6},
      {"\x80\xBF", 0},  // continuations alone start no character
  };
  for (const auto& c : cases) EXPECT_EQ(charactersIn(c.text), c.characters) << c.text;
}

}  // namespace
}  // namespace pitboard
