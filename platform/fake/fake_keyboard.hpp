#pragma once

#include "platform/keyboard.hpp"

namespace pitboard {

// A keyboard for tests: says whether a person sits at it and counts the
// keys waited for.
class FakeKeyboard final : public Keyboard {
 public:
  explicit FakeKeyboard(bool console) : console_(console) {}
  bool isConsole() const override { return console_; }
  void awaitKey() override { ++keysAwaited; }

  int keysAwaited = 0;

 private:
  bool console_;
};

}  // namespace pitboard
