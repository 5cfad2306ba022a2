#pragma once
// The break and pause keys. The keyboard watch and the stop signals only
// note requests here; the run acts on them at its next break check, between
// two steps, so a step under way always completes first.

#include <atomic>
#include <cstdint>

namespace pitboard {

// Thrown by breakCheck when the break is taken; the run control ends the
// run with "*Break*". Unwinding drops the new contents of a record file
// being written, which keeps its old contents.
class BreakTaken final {};

namespace break_requests {

inline constexpr std::uint8_t Break = 1;
inline constexpr std::uint8_t Pause = 2;

// Requests not yet acted on, a bit each. Set from the keyboard watch's
// thread and from signal handlers, so it must be lock-free.
inline std::atomic<std::uint8_t> pending{0};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

// Set by the break check, read by the keyboard watch.
inline std::atomic<bool> paused{false};
// The signal that asked for the break, 0 for the break key.
inline std::atomic<int> stopSignal{0};
// Set by the keyboard watch when no more keys can come (the terminal went
// away): a pause, which only a key could end, then ends at once.
inline std::atomic<bool> keysGone{false};

// Safe in a signal handler.
inline void request(std::uint8_t which) { pending.fetch_or(which, std::memory_order_release); }
inline void requestStop(int signal) {
  stopSignal.store(signal, std::memory_order_relaxed);
  request(Break);
}

// Back to the state at start, for a new run in the same process.
void reset();

// The work of a break check once a request is waiting.
void takeRequests();

}  // namespace break_requests

// Stands before every step of the run. Costs one flag test when no request
// is waiting. Holds the run while paused; throws BreakTaken for the break.
inline void breakCheck() {
  if (break_requests::pending.load(std::memory_order_relaxed) != 0) break_requests::takeRequests();
}

}  // namespace pitboard
