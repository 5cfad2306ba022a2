#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <new>

#include "platform/stop_signals.hpp"
#include "platform/terminal/posix_terminal_repair.hpp"

namespace pitboard {

namespace {

// The signals whose default action ends the process, in two kinds.
//
// Those that ask the process to end (from a person, a parent, a timer or a
// limit) are the break: the step under way completes, so the record file it
// writes is left old or new, and the run's own end puts the terminal back
// and then ends the process by the signal.
constexpr int AskingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef __linux__
    SIGIO,  // ends the process on Linux only; ignored by default elsewhere
#endif
};
// Those that end it where it stands: a quit asks for the core image of the
// process as it is, and a fault (or an abort) leaves nothing that could go
// on. The terminal is put back in the handler and the signal taken at once;
// a record file being written keeps its old contents, and the side file
// left beside it is cleared by the next update of that folder.
constexpr int EndingSignals[] = {
    SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
};
// SIGPIPE and SIGXFSZ are ignored while the run's parts stand (a write then
// fails and says so), so they are in neither list.
// The signal with which the break key cuts a call short: one that is ignored
// by default, so that one from elsewhere, or one that comes late, does
// nothing.
constexpr int CutShortSignal = SIGURG;

struct Taken {
  int signal;
  struct sigaction found;
};
// The real-time signals end the process too, and ask for it like the others.
constexpr std::size_t MostSignals = std::size(AskingSignals) + std::size(EndingSignals) + 65;
std::array<Taken, MostSignals> taken{};
std::size_t takenCount = 0;

std::atomic<StopHandler> stopHandler{nullptr};
std::atomic<bool> arrived{false};
static_assert(std::atomic<bool>::is_always_lock_free &&
              std::atomic<StopHandler>::is_always_lock_free);
pthread_t runThread;

// The run's thread is the one whose blocked calls a stop must interrupt; a
// signal that the system gave another thread (the keyboard's, the sound's)
// is passed on to it.
void onAskingSignal(int signal) {
  if (!::pthread_equal(::pthread_self(), runThread)) {
    ::pthread_kill(runThread, signal);
    return;
  }
  arrived.store(true);
  if (const StopHandler handler = stopHandler.load()) handler(signal);
}

// Its being caught, without SA_RESTART, is what makes the call fail with
// EINTR; that it was the break key is known before it is sent.
void onCutShort(int) {}

void onEndingSignal(int signal) {
  terminal_repair::repairTerminal();
  endBySignal(signal);
}

// A signal ignored when the program started (SIGHUP under nohup, SIGINT for
// a background job of a shell without job control) stays ignored, as the
// shell that started the program asked; one that another part of the
// process already handles (a profiler's SIGPROF, a sanitizer's SIGSEGV)
// stays with it.
bool take(int signal, const struct sigaction& action, bool evenIgnored = false) {
  struct sigaction found {};
  ::sigaction(signal, nullptr, &found);
  if (found.sa_handler != SIG_DFL && !(evenIgnored && found.sa_handler == SIG_IGN)) return false;
  ::sigaction(signal, &action, nullptr);
  taken[takenCount++] = Taken{signal, found};
  return true;
}

std::atomic<bool> cutShortTaken{false};

// Ctrl+Z: a stop of the process, which the run may hold for a few calls.
constexpr int JobControlStop = SIGTSTP;
std::atomic<bool> jobControlStopsHeld{false};
std::atomic<bool> jobControlStopWaits{false};

// The stop's default action, taken now; the handler is back once the
// process goes on.
void stopAsAsked() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction own {};
  ::sigaction(JobControlStop, &byDefault, &own);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, JobControlStop);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(JobControlStop);
  ::sigaction(JobControlStop, &own, nullptr);
}

void onJobControlStop(int) {
  jobControlStopWaits.store(true);
  // Released meanwhile (on another thread), the stop is taken here.
  if (!jobControlStopsHeld.load() && jobControlStopWaits.exchange(false)) stopAsAsked();
}

std::array<char*, 16> faultStacks{};
std::atomic<std::size_t> faultStacksKept{0};

template <typename Each>
void forEachAskingSignal(Each each) {
  for (const int signal : AskingSignals) each(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) each(signal);
#endif
}

}  // namespace

void catchStopSignals(StopHandler handler) {
  releaseStopSignals();
  runThread = ::pthread_self();
  stopHandler.store(handler);
  struct sigaction asking {};
  asking.sa_handler = onAskingSignal;
  sigemptyset(&asking.sa_mask);
  forEachAskingSignal([&asking](int signal) { sigaddset(&asking.sa_mask, signal); });
  // No SA_RESTART: a call that blocks (the open of a named pipe, a read that
  // waits) comes back with EINTR, and the run sees the stop at once.
  asking.sa_flags = 0;
  struct sigaction ending {};
  ending.sa_handler = onEndingSignal;
  sigfillset(&ending.sa_mask);
  // A fault in the repair itself ends the process by the default action.
  // On a stack of its own where the thread has one: a stack overflow's
  // fault finds no room left on the thread's own.
  ending.sa_flags = SA_RESETHAND | SA_ONSTACK;
  keepAStackForFaults();
  forEachAskingSignal([&asking](int signal) { take(signal, asking); });
  for (const int signal : EndingSignals) take(signal, ending);
  // Ignored when the program started or not, the signal is the run's own.
  struct sigaction cutShort {};
  cutShort.sa_handler = onCutShort;
  sigemptyset(&cutShort.sa_mask);
  cutShortTaken.store(take(CutShortSignal, cutShort, true));
  struct sigaction jobControl {};
  jobControl.sa_handler = onJobControlStop;
  sigemptyset(&jobControl.sa_mask);
  // A call that the stop came in goes on once the process does.
  jobControl.sa_flags = SA_RESTART;
  take(JobControlStop, jobControl);
}

void holdJobControlStops() { jobControlStopsHeld.store(true); }

void releaseJobControlStops() {
  jobControlStopsHeld.store(false);
  if (jobControlStopWaits.exchange(false)) stopAsAsked();
}

void releaseStopSignals() {
  cutShortTaken.store(false);
  for (std::size_t i = 0; i < takenCount; ++i)
    ::sigaction(taken[i].signal, &taken[i].found, nullptr);
  takenCount = 0;
  stopHandler.store(nullptr);
}

bool stopSignalArrived() { return arrived.load(); }

void cutShortTheRun() {
  if (!cutShortTaken.load()) return;
  arrived.store(true);
  ::pthread_kill(runThread, CutShortSignal);
}

void keepAStackForFaults() {
  stack_t found{};
  if (::sigaltstack(nullptr, &found) != 0 || !(found.ss_flags & SS_DISABLE)) return;
  // Kept for the process's life, for the few threads of a run; its pages are
  // touched only by a fault. Held here too, where a leak checker sees it.
  const std::size_t slot = faultStacksKept.fetch_add(1);
  if (slot >= faultStacks.size()) return;
  constexpr std::size_t Size = 64 * 1024;
  faultStacks[slot] = new (std::nothrow) char[Size];
  if (faultStacks[slot] == nullptr) return;
  stack_t own{};
  own.ss_sp = faultStacks[slot];
  own.ss_size = Size;
  ::sigaltstack(&own, nullptr);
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
