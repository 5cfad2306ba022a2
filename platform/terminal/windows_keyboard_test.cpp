#include "platform/terminal/windows_keyboard.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/windows_api.hpp"

namespace pitboard {
namespace {

// The control bytes that a terminal sends for Ctrl+C and Ctrl+S.
constexpr char BreakByte = 0x03;
constexpr char PauseByte = 0x13;

ConsoleKeyEvent press(unsigned short virtualKey, wchar_t character, unsigned short repeat = 1) {
  return ConsoleKeyEvent{true, virtualKey, character, repeat};
}

TEST(WindowsKeyboard, BreakAndPauseKeysGiveTheTerminalsBytes) {
  // Ctrl+C and Ctrl+S type their control characters once the console's
  // processing of Ctrl+C is off.
  EXPECT_EQ(bytesOfKeyEvent(press('C', 0x03)), std::string(1, BreakByte));
  EXPECT_EQ(bytesOfKeyEvent(press('S', 0x13)), std::string(1, PauseByte));
  // The Pause key, which is also what Ctrl+NumLock gives, types nothing.
  EXPECT_EQ(bytesOfKeyEvent(press(VK_PAUSE, 0)), std::string(1, PauseByte));
}

TEST(WindowsKeyboard, OtherKeysGiveTheirCharacters) {
  EXPECT_EQ(bytesOfKeyEvent(press('X', L'x')), "x");
  EXPECT_EQ(bytesOfKeyEvent(press(VK_RETURN, L'\r')), "\r");
  EXPECT_EQ(bytesOfKeyEvent(press(VK_OEM_7, L'\u00e4')), "\xc3\xa4");
  EXPECT_EQ(bytesOfKeyEvent(press('E', L'\u20ac')), "\xe2\x82\xac");
  EXPECT_EQ(bytesOfKeyEvent(press('X', L'x', 3)), "xxx");
  // A key that types no character still counts as a key.
  EXPECT_EQ(bytesOfKeyEvent(press(VK_UP, 0)), "\x1b");
  EXPECT_EQ(bytesOfKeyEvent(press(VK_F1, 0)), "\x1b");
}

TEST(WindowsKeyboard, ReleasesAndModifiersAloneGiveNothing) {
  EXPECT_EQ(bytesOfKeyEvent(ConsoleKeyEvent{false, 'X', L'x', 1}), "");
  EXPECT_EQ(bytesOfKeyEvent(ConsoleKeyEvent{false, VK_PAUSE, 0, 1}), "");
  for (const unsigned short key :
       {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_CAPITAL, VK_NUMLOCK, VK_SCROLL})
    EXPECT_EQ(bytesOfKeyEvent(press(key, 0)), "") << key;
}

TEST(WindowsKeyboard, InputThatIsNoConsoleIsNotWatched) {
  // Under the test runner standard input is a pipe or a file.
  DWORD mode = 0;
  if (::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode))
    GTEST_SKIP() << "standard input is a console here";
  WindowsKeyboard keyboard;
  EXPECT_FALSE(keyboard.isConsole());
  int calls = 0;
  keyboard.startWatching([&calls](std::span<const std::uint8_t>) { ++calls; });
  keyboard.discardTypedAhead();
  keyboard.stopWatching();
  keyboard.stopWatching();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace pitboard
