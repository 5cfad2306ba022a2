#pragma once

#include "platform/keyboard.hpp"

namespace pitboard {

// The keyboard of the terminal on standard input.
class PosixKeyboard final : public Keyboard {
 public:
  PosixKeyboard();
  bool isConsole() const override { return console_; }
  void awaitKey() override;

 private:
  bool console_;
};

}  // namespace pitboard
