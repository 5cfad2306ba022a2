#include "platform/terminal/posix_keyboard.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <system_error>

#include "platform/stop_signals.hpp"
#include "platform/terminal/posix_terminal_repair.hpp"

namespace pitboard {

namespace {

// The terminal's settings as the watch wants them, for a continue after a
// stop (the shell that stopped the program put its own settings on the
// terminal). The settings it found are kept with the terminal's repair, for
// the end of the process by an exception that nothing caught or by a signal
// that skips the run's own end.
termios watchedSettings{};
std::atomic<bool> settingsHeld{false};
struct sigaction foundContinue {};
std::terminate_handler foundTerminate = nullptr;

void onContinue(int) {
  const int saved = errno;
  // Only in the foreground: a job continued in the background (bg) would
  // be stopped again by its change of the terminal.
  if (settingsHeld.load() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp())
    ::tcsetattr(STDIN_FILENO, TCSANOW, &watchedSettings);
  errno = saved;
}

[[noreturn]] void onTerminate() {
  settingsHeld.store(false);
  terminal_repair::repairTerminal();
  if (foundTerminate) foundTerminate();
  std::abort();
}

void holdSettings(const termios& found, const termios& watched) {
  terminal_repair::keepSettings(found);
  watchedSettings = watched;
  settingsHeld.store(true);
  struct sigaction action {};
  action.sa_handler = onContinue;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGCONT, &action, &foundContinue);
  foundTerminate = std::set_terminate(onTerminate);
}

void releaseSettings() {
  settingsHeld.store(false);
  terminal_repair::dropSettings();
  ::sigaction(SIGCONT, &foundContinue, nullptr);
  std::set_terminate(foundTerminate);
}

}  // namespace

PosixKeyboard::PosixKeyboard() : console_(::isatty(STDIN_FILENO) == 1) {}

PosixKeyboard::~PosixKeyboard() { stopWatching(); }

// Where the terminal cannot be watched, it counts as no console: no key could
// end a key wait. The stop signals still stop the run.
void PosixKeyboard::startWatching(InputHandler handler) {
  if (!console_ || watching_) return;
  if (::tcgetattr(STDIN_FILENO, &saved_) != 0 || ::pipe(wakeUp_) != 0) {
    console_ = false;
    return;
  }
  // select() takes descriptors below FD_SETSIZE only (many inherited ones
  // can push a new one past it); the program's children, if any, get none.
  if (wakeUp_[0] >= FD_SETSIZE || ::fcntl(wakeUp_[0], F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(wakeUp_[1], F_SETFD, FD_CLOEXEC) != 0) {
    ::close(wakeUp_[0]);
    ::close(wakeUp_[1]);
    console_ = false;
    return;
  }
  termios watched = saved_;
  watched.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | IEXTEN));
  watched.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  watched.c_cc[VMIN] = 1;
  watched.c_cc[VTIME] = 0;
  const auto giveUp = [this] {
    ::close(wakeUp_[0]);
    ::close(wakeUp_[1]);
    console_ = false;
  };
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &watched) != 0) {
    giveUp();
    return;
  }
  holdSettings(saved_, watched);
  try {
    reader_ = std::thread([this, handler = std::move(handler)] { readInput(handler); });
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes or on memory).
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    releaseSettings();
    giveUp();
    return;
  }
  watching_ = true;
}

// select() rather than poll(): some systems' poll() (macOS) does not wait on
// terminals.
void PosixKeyboard::readInput(InputHandler handler) {
  keepAStackForFaults();
  std::uint8_t input[64];
  const int highest = std::max(STDIN_FILENO, wakeUp_[0]);
  for (;;) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    FD_SET(wakeUp_[0], &ready);
    if (::select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (FD_ISSET(wakeUp_[0], &ready)) return;
    const ssize_t got = ::read(STDIN_FILENO, input, sizeof input);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the terminal went away, or cannot be read
    handler(std::span<const std::uint8_t>(input, static_cast<std::size_t>(got)));
  }
  handler({});
}

void PosixKeyboard::discardTypedAhead() {
  if (console_) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixKeyboard::stopWatching() {
  if (!watching_) return;
  watching_ = false;
  const char stop = 0;
  while (::write(wakeUp_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  reader_.join();
  ::close(wakeUp_[0]);
  ::close(wakeUp_[1]);
  // Put back before the repair is dropped, so that a signal in between
  // finds them kept.
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  releaseSettings();
}

}  // namespace pitboard
