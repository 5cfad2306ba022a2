#pragma once
// What each key does while the run goes on: Ctrl+C asks for the break,
// Ctrl+S for a pause; while paused, Ctrl+C only ends the pause and any
// other key ends it too and is taken. With Alt held, Ctrl+C and Ctrl+S ask
// for nothing and are taken. Other keys are passed on as typed ahead, which
// the key wait after a failure throws away.

#include <atomic>
#include <cstdint>
#include <span>

namespace pitboard {

class KeyboardWatch {
 public:
  static constexpr std::uint8_t BreakKey = 0x03;  // Ctrl+C
  static constexpr std::uint8_t PauseKey = 0x13;  // Ctrl+S

  // `cutShort`, called on the watch's thread once the break is asked for,
  // ends a call of the system that holds the run, as the interrupt signal
  // would: the key and the signal act the same way.
  explicit KeyboardWatch(void (*cutShort)() = nullptr) : cutShort_(cutShort) {}

  // One piece of input as the terminal delivered it: the bytes of one key
  // press (a function key sends several) or of keys typed faster than read.
  // An empty piece: no more keys can come.
  void onInput(std::span<const std::uint8_t> input);

  // The key wait: keys typed from now on count; one that is neither the
  // break nor the pause key ends the wait.
  void beginKeyWait() {
    keyPressed_.store(false);
    waiting_.store(true);
  }
  bool keyPressed() const { return keyPressed_.load(); }
  // No key can come any more, so no key wait can end by one.
  bool inputEnded() const { return inputEnded_.load(); }

 private:
  void (*cutShort_)();
  std::atomic<bool> waiting_{false};
  std::atomic<bool> keyPressed_{false};
  std::atomic<bool> inputEnded_{false};
};

}  // namespace pitboard
