#include "runctl/break_check.hpp"

#include <chrono>
#include <thread>

namespace pitboard::break_requests {

void reset() {
  pending.store(0);
  paused.store(false);
  stopSignal.store(0);
  keysGone.store(false);
}

void takeRequests() {
  for (;;) {
    const std::uint8_t taken = pending.exchange(0, std::memory_order_acquire);
    if (taken & Pause) paused.store(!paused.load());
    if (taken & Break) {
      paused.store(false);
      throw BreakTaken{};
    }
    if (paused.load() && keysGone.load()) paused.store(false);
    if (!paused.load()) return;
    // Paused: the run waits here until the next key or the break.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace pitboard::break_requests
