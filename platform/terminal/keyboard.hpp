#pragma once
// The keyboard: the terminal on standard input, watched beside the run.

#include <cstdint>
#include <functional>
#include <span>

namespace pitboard {

class Keyboard {
 public:
  using InputHandler = std::function<void(std::span<const std::uint8_t>)>;

  virtual ~Keyboard() = default;

  // Standard input is a terminal that a person types at.
  virtual bool isConsole() const = 0;
  // From now until stopWatching, the terminal's own handling of Ctrl+C (the
  // interrupt signal), Ctrl+S (flow control) and echo is off, and each piece
  // of input is handed to `handler` as it arrives, on a thread of the
  // keyboard's own; an empty piece says that no more input can come (the
  // terminal went away or cannot be read). Does nothing where standard
  // input is not a terminal; where the terminal cannot be watched (no
  // thread to be had, among others), isConsole() is false from then on.
  virtual void startWatching(InputHandler handler) = 0;
  // Throws away what was typed and not yet handed out.
  virtual void discardTypedAhead() = 0;
  // The terminal's own settings are put back and no more input is handed
  // out. Safe to call more than once, and without startWatching.
  virtual void stopWatching() = 0;
};

}  // namespace pitboard
