#pragma once

#include <string>
#include <thread>

#include "platform/terminal/keyboard.hpp"

namespace pitboard {

// One key event of the console's input, as much of it as tells the key.
struct ConsoleKeyEvent {
  bool down = true;
  unsigned short virtualKey = 0;
  wchar_t character = 0;  // 0 for a key that types none
  unsigned short repeatCount = 1;
};

// The bytes that a terminal sends for the key, which the keyboard hands on
// as the POSIX one does: 03h for Ctrl+C, 13h for Ctrl+S and for the Pause key
// (which Ctrl+NumLock gives too), a typed character in UTF-8, the escape byte
// that starts a terminal's sequence for a key that types no character (an
// arrow, a function key); nothing for a release, nor for Shift, Ctrl, Alt,
// the Windows keys and the lock keys alone.
std::string bytesOfKeyEvent(const ConsoleKeyEvent& key);

// The keyboard of the console on standard input, read as the console's own
// input events (ReadConsoleInputW) on a thread of the keyboard's own. While
// watching, the console's processing of Ctrl+C, line editing and echo are
// off, and Ctrl+Break (which the console never puts among the input events)
// and the Ctrl+C event (which a console may send for the typed key all the
// same) are taken from its control handler and handed on as 03h. Only one
// keyboard watches at a time.
class WindowsKeyboard final : public Keyboard {
 public:
  WindowsKeyboard();
  ~WindowsKeyboard() override;
  WindowsKeyboard(const WindowsKeyboard&) = delete;
  WindowsKeyboard& operator=(const WindowsKeyboard&) = delete;

  bool isConsole() const override { return console_; }
  void startWatching(InputHandler handler) override;
  void discardTypedAhead() override;
  void stopWatching() override;

 private:
  void readInput();

  void* input_;  // the standard input handle
  bool console_;
  bool watching_ = false;
  unsigned long savedMode_ = 0;
  void* stop_ = nullptr;  // an event set to end the reading thread
  InputHandler handler_;
  std::thread reader_;
};

}  // namespace pitboard
