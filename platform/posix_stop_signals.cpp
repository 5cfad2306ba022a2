#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>

#include "platform/stop_signals.hpp"

namespace pitboard {

namespace {

constexpr std::array<int, 3> StopSignals = {SIGINT, SIGTERM, SIGHUP};
std::array<struct sigaction, StopSignals.size()> found{};
bool caught = false;

}  // namespace

void catchStopSignals(StopHandler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Restarting keeps the run's own system calls out of EINTR.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < StopSignals.size(); ++i) ::sigaction(StopSignals[i], &action, &found[i]);
  caught = true;
}

void releaseStopSignals() {
  if (!caught) return;
  for (std::size_t i = 0; i < StopSignals.size(); ++i) ::sigaction(StopSignals[i], &found[i], nullptr);
  caught = false;
}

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
