#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "platform/stop_signals.hpp"

namespace pitboard {

namespace {

constexpr std::array<int, 3> StopSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, StopSignals.size()> found{};
std::array<bool, StopSignals.size()> taken{};
bool caught = false;

std::atomic<StopHandler> stopHandler{nullptr};
std::atomic<bool> arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<StopHandler>::is_always_lock_free);
pthread_t runThread;

// The run's thread is the one whose blocked calls a stop must interrupt; a
// signal that the system gave another thread (the keyboard's, the sound's)
// is passed on to it.
void onStopSignal(int signal) {
  if (!::pthread_equal(::pthread_self(), runThread)) {
    ::pthread_kill(runThread, signal);
    return;
  }
  arrived.store(true);
  if (const StopHandler handler = stopHandler.load()) handler(signal);
}

}  // namespace

void catchStopSignals(StopHandler handler) {
  runThread = ::pthread_self();
  stopHandler.store(handler);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : StopSignals) sigaddset(&action.sa_mask, signal);
  // No SA_RESTART: a call that blocks (the open of a named pipe, a read that
  // waits) comes back with EINTR, and the run sees the stop at once.
  action.sa_flags = 0;
  for (std::size_t i = 0; i < StopSignals.size(); ++i) {
    ::sigaction(StopSignals[i], nullptr, &found[i]);
    // A signal ignored when the program started (SIGHUP under nohup, SIGINT
    // for a background job of a shell without job control) stays ignored,
    // as the shell that started the program asked.
    taken[i] = found[i].sa_handler != SIG_IGN;
    if (taken[i]) ::sigaction(StopSignals[i], &action, nullptr);
  }
  caught = true;
}

void releaseStopSignals() {
  if (!caught) return;
  for (std::size_t i = 0; i < StopSignals.size(); ++i)
    if (taken[i]) ::sigaction(StopSignals[i], &found[i], nullptr);
  caught = false;
  stopHandler.store(nullptr);
}

bool stopSignalArrived() { return arrived.load(); }

void endBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // Still here: the signal's default action does not end a process.
  ::_exit(128 + signal);
}

}  // namespace pitboard
