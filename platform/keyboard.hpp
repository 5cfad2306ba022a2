#pragma once
// The keyboard as the key wait at the end of a failed run needs it.

namespace pitboard {

class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Standard input is a terminal that a person types at.
  virtual bool isConsole() const = 0;
  // Throws away what was typed before, then waits for one key and reads it
  // without showing it. The terminal's own mode is put back afterwards.
  // Returns at once when input has ended.
  virtual void awaitKey() = 0;
};

}  // namespace pitboard
