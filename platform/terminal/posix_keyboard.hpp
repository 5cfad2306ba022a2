#pragma once

#include <termios.h>

#include <atomic>
#include <thread>

#include "platform/terminal/keyboard.hpp"

namespace pitboard {

// The keyboard of the terminal on standard input.
class PosixKeyboard final : public Keyboard {
 public:
  PosixKeyboard();
  ~PosixKeyboard() override;
  PosixKeyboard(const PosixKeyboard&) = delete;
  PosixKeyboard& operator=(const PosixKeyboard&) = delete;

  bool isConsole() const override { return console_; }
  void startWatching(InputHandler handler) override;
  void discardTypedAhead() override;
  void stopWatching() override;

 private:
  void readInput(InputHandler handler);

  bool console_;
  bool watching_ = false;
  termios saved_{};
  int wakeUp_[2] = {-1, -1};  // written to end the reading thread
  std::thread reader_;
};

}  // namespace pitboard
