#include "app/key_wait.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_keyboard.hpp"
#include "runctl/break_check.hpp"

namespace pitboard {
namespace {

// The wait before a window of the program's own closes, after a way out
// that is no run: the prompt, one key, the keyboard let go again.
TEST(KeyWait, BeforeTheWindowClosesWaitsForAKeyWhereAPersonTypes) {
  const struct {
    const char* name;
    bool person;
    const char* typed;  // right after the typed-ahead keys are thrown away
    const char* written;
  } cases[] = {
      {"a key", true, "x", "\r\nPress any key to close this window\r\n"},
      // The break and the pause keys do not end it; the next key does.
      {"the break and pause keys first", true, "\x03\x13x",
       "\r\nPress any key to close this window\r\n"},
      {"nobody at the keyboard", false, "x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeKeyboard keyboard(c.person);
    keyboard.typedAfterDiscard = c.typed;
    std::string written;
    waitBeforeTheWindowCloses(keyboard, [&written](std::string_view text) { written += text; });
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(keyboard.discards, c.person ? 1 : 0) << "the keys typed before the wait are dropped";
    EXPECT_EQ(keyboard.stops, c.person ? 1 : 0) << "the keyboard is let go after the wait";
    // The break key asked for a break that no run is there to take.
    break_requests::reset();
  }
}

}  // namespace
}  // namespace pitboard
