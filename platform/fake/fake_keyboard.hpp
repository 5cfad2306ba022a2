#pragma once

#include <string>

#include "platform/terminal/keyboard.hpp"

namespace pitboard {

// A keyboard for tests: whether a person sits at it, and what they type.
class FakeKeyboard final : public Keyboard {
 public:
  explicit FakeKeyboard(bool console) : console_(console) {}
  bool isConsole() const override { return console_; }
  void startWatching(InputHandler handler) override {
    if (console_) handler_ = std::move(handler);
  }
  // The person types `typedAfterDiscard` right after each discard (the key
  // wait starts with one).
  void discardTypedAhead() override {
    ++discards;
    type(typedAfterDiscard);
  }
  void stopWatching() override {
    handler_ = nullptr;
    ++stops;
  }

  // Hands keys to the watch, one piece of input each.
  void type(const std::string& keys) {
    for (const char key : keys) {
      const auto byte = static_cast<std::uint8_t>(key);
      if (handler_) handler_(std::span(&byte, 1));
    }
  }

  std::string typedAfterDiscard = "x";
  int discards = 0;
  int stops = 0;

 private:
  bool console_;
  InputHandler handler_;
};

}  // namespace pitboard
