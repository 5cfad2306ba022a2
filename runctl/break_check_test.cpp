/*
 * Checks the way from a typed byte to the run's reaction. The table feeds bytes to a KeyboardWatch
 * and looks at the request bits it leaves; the later tests cover waiting for a key, the end of
 * input, and breakCheck acting on requests, with a second thread where the check is held by a
 * pause. The requests are shared by the whole process, so they are reset around each test.
 */
#include "runctl/break_check.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "runctl/keyboard_watch.hpp"

namespace pitboard {
namespace {

namespace requests = break_requests;

class BreakTest : public ::testing::Test {
 protected:
  void SetUp() override { requests::reset(); }
  void TearDown() override { requests::reset(); }
};

// One row of the table: paused is both the state set before the input and the state expected after
// it, and pending holds the exact request bits expected.
struct WatchCase {
  const char* name;
  bool paused;
  std::string input;
  std::uint8_t pending;
};

class KeyboardWatchTable : public BreakTest, public ::testing::WithParamInterface<WatchCase> {};

int callsCuttingShort = 0;

// The break cuts short what holds the run; nothing else does.
TEST_P(KeyboardWatchTable, NotesOnlyRequests) {
  const auto& c = GetParam();
  requests::paused.store(c.paused);
  callsCuttingShort = 0;
  KeyboardWatch watch([] { ++callsCuttingShort; });
  watch.onInput(std::span(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size()));
  EXPECT_EQ(requests::pending.load(), c.pending);
  // The watch only asks: even a key that ends the pause leaves paused as it was and sets the Pause
  // bit, which takeRequests later turns into the change.
  EXPECT_EQ(requests::paused.load(), c.paused);
  EXPECT_EQ(callsCuttingShort, (c.pending & requests::Break) != 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardWatchTable,
    ::testing::Values(
        WatchCase{"BreakKey", false, "\x03", requests::Break},
        WatchCase{"PauseKey", false, "\x13", requests::Pause},
        WatchCase{"OtherKeyPassedOn", false, "x", 0},
        WatchCase{"BreakKeyAmongOthers", false, "ab\x03", requests::Break},
        WatchCase{"BreakKeyWhilePausedOnlyEndsThePause", true, "\x03", requests::Pause},
        WatchCase{"OtherKeyWhilePausedEndsThePause", true, "x", requests::Pause},
        WatchCase{"FunctionKeyWhilePausedIsOneKey", true, "\x1b[A", requests::Pause},
        WatchCase{"PauseKeyWhilePausedTaken", true, "\x13", 0},
        // With Alt held (ESC before the key) neither key asks for anything.
        WatchCase{"AltBreakKeyAsksForNothing", false, "\x1b\x03", 0},
        WatchCase{"AltPauseKeyAsksForNothing", false, "\x1b\x13", 0},
        WatchCase{"AltBreakKeyWhilePausedTaken", true, "\x1b\x03", 0},
        WatchCase{"AltPauseKeyWhilePausedTaken", true, "\x1b\x13", 0},
        WatchCase{"EscapeAloneWhilePausedEndsThePause", true, "\x1b", requests::Pause},
        WatchCase{"BreakKeyAfterAltOtherKey", false, "\x1bx\x03", requests::Break}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BreakTest, KeyWaitEndsOnlyOnAKeyTypedDuringIt) {
  KeyboardWatch watch;
  const std::uint8_t before = 'a', breakKey = 0x03, pauseKey = 0x13, key = 'k';
  // Typed before the wait begins, so it must not end it.
  watch.onInput(std::span(&before, 1));
  watch.beginKeyWait();
  EXPECT_FALSE(watch.keyPressed());
  watch.onInput(std::span(&breakKey, 1));
  watch.onInput(std::span(&pauseKey, 1));
  EXPECT_FALSE(watch.keyPressed());
  watch.onInput(std::span(&key, 1));
  EXPECT_TRUE(watch.keyPressed());
}

TEST_F(BreakTest, AltWithTheBreakKeyEndsNoKeyWait) {
  KeyboardWatch watch;
  watch.beginKeyWait();
  const std::uint8_t altBreak[] = {0x1b, 0x03};
  watch.onInput(altBreak);
  EXPECT_FALSE(watch.keyPressed());
  EXPECT_EQ(requests::pending.load(), 0);
}

// Once no key can come (the terminal went away), a key wait and a pause
// must not wait for one.
TEST_F(BreakTest, TheEndOfInputEndsTheKeyWaitAndThePause) {
  KeyboardWatch watch;
  watch.beginKeyWait();
  EXPECT_FALSE(watch.inputEnded());
  // An empty span stands for the end of input.
  watch.onInput({});
  EXPECT_TRUE(watch.inputEnded());
  EXPECT_FALSE(watch.keyPressed());

  requests::request(requests::Pause);
  // takeRequests switches paused on, finds keysGone set and switches it off again in the same
  // pass, before any sleep.
  breakCheck();  // returns: nothing could end the pause
  EXPECT_FALSE(requests::paused.load());
}

TEST_F(BreakTest, CheckReturnsWithNothingWaitingAndThrowsForTheBreak) {
  EXPECT_NO_THROW(breakCheck());
  requests::request(requests::Break);
  EXPECT_THROW(breakCheck(), BreakTaken);
  // The check that threw had already exchanged pending for 0, so the same break is not taken
  // twice.
  EXPECT_NO_THROW(breakCheck());
}

TEST_F(BreakTest, PauseHoldsTheCheckUntilTheNextRequest) {
  requests::request(requests::Pause);
  // The typist must see paused before asking again. Two Pause requests made before the check takes
  // the first would merge into one bit, switch paused on once and leave the check waiting for
  // good.
  std::thread typist([] {
    while (!requests::paused.load()) std::this_thread::yield();
    requests::request(requests::Pause);
  });
  breakCheck();
  typist.join();
  EXPECT_FALSE(requests::paused.load());
}

TEST_F(BreakTest, BreakWhilePausedIsTaken) {
  requests::request(requests::Pause);
  std::thread typist([] {
    while (!requests::paused.load()) std::this_thread::yield();
    requests::requestStop(SIGTERM);
  });
  // The check polls every 10 ms while paused; on the Break bit it clears paused before throwing,
  // so the next run step would not be held.
  EXPECT_THROW(breakCheck(), BreakTaken);
  typist.join();
  EXPECT_FALSE(requests::paused.load());
}

}  // namespace
}  // namespace pitboard
