#include "runctl/keyboard_watch.hpp"

#include "runctl/break_check.hpp"

namespace pitboard {

void KeyboardWatch::onInput(std::span<const std::uint8_t> input) {
  if (break_requests::paused.load()) {
    // The pause key itself changes nothing while paused. Whatever else ends
    // the pause is taken whole, so the rest of a function key's bytes
    // cannot start a new pause.
    for (const std::uint8_t key : input) {
      if (key != PauseKey) {
        break_requests::request(break_requests::Pause);
        break;
      }
    }
    return;
  }
  for (const std::uint8_t key : input) {
    if (key == BreakKey) {
      break_requests::request(break_requests::Break);
    } else if (key == PauseKey) {
      break_requests::request(break_requests::Pause);
    } else if (waiting_.load()) {
      keyPressed_.store(true);
    }
  }
}

}  // namespace pitboard
