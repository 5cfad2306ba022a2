#include "runctl/keyboard_watch.hpp"

#include "runctl/break_check.hpp"

namespace pitboard {

namespace {

constexpr std::uint8_t Escape = 0x1B;

// The terminal sends a key typed with Alt held as ESC before the key's own
// byte.
bool altWithControlKey(std::span<const std::uint8_t> input, std::size_t at) {
  return input[at] == Escape && at + 1 < input.size() &&
         (input[at + 1] == KeyboardWatch::BreakKey || input[at + 1] == KeyboardWatch::PauseKey);
}

}  // namespace

void KeyboardWatch::onInput(std::span<const std::uint8_t> input) {
  if (input.empty()) {
    inputEnded_.store(true);
    break_requests::keysGone.store(true);
    return;
  }
  if (break_requests::paused.load()) {
    // The pause key itself changes nothing while paused, nor do Alt+Ctrl+C
    // and Alt+Ctrl+S. Whatever else ends the pause is taken whole, so the
    // rest of a function key's bytes cannot start a new pause.
    for (std::size_t at = 0; at < input.size(); ++at) {
      if (altWithControlKey(input, at)) {
        ++at;
      } else if (input[at] != PauseKey) {
        break_requests::request(break_requests::Pause);
        break;
      }
    }
    return;
  }
  for (std::size_t at = 0; at < input.size(); ++at) {
    const std::uint8_t key = input[at];
    if (altWithControlKey(input, at)) {
      // With Alt held the break and pause keys ask for nothing; the key is
      // taken, so it ends no key wait either.
      ++at;
    } else if (key == BreakKey) {
      break_requests::request(break_requests::Break);
      if (cutShort_) cutShort_();
    } else if (key == PauseKey) {
      break_requests::request(break_requests::Pause);
    } else if (waiting_.load()) {
      keyPressed_.store(true);
    }
  }
}

}  // namespace pitboard
