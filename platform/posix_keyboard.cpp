/*
 * Reads keys from the terminal on a thread of its own while watching is on. Starting saves the
 * terminal's settings, switches it to unbuffered input without echo and starts the reader, which
 * passes each batch of bytes to the handler on that thread. Stopping writes to a pipe the reader
 * also waits on, joins it, then restores the settings; the destructor does this too.
 */
#include "platform/posix_keyboard.hpp"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace pitboard {

PosixKeyboard::PosixKeyboard() : console_(::isatty(STDIN_FILENO) == 1) {}

PosixKeyboard::~PosixKeyboard() { stopWatching(); }

// Where the terminal cannot be watched, it counts as no console: no key could
// end a key wait.
void PosixKeyboard::startWatching(InputHandler handler) {
  if (!console_ || watching_) return;
  if (::tcgetattr(STDIN_FILENO, &saved_) != 0 || ::pipe(wakeUp_) != 0) {
    console_ = false;
    return;
  }
  termios watched = saved_;
  // Without ISIG, Ctrl-C arrives as byte 3 instead of raising SIGINT.
  watched.c_lflag &= static_cast<tcflag_t>(~(ISIG | ICANON | ECHO | IEXTEN));
  watched.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF));
  watched.c_cc[VMIN] = 1;
  watched.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &watched) != 0) {
    ::close(wakeUp_[0]);
    ::close(wakeUp_[1]);
    console_ = false;
    return;
  }
  watching_ = true;
  reader_ = std::thread([this, handler = std::move(handler)] { readInput(handler); });
}

// select() rather than poll(): some systems' poll() (macOS) does not wait on
// terminals.
void PosixKeyboard::readInput(InputHandler handler) {
  std::uint8_t input[64];
  const int highest = std::max(STDIN_FILENO, wakeUp_[0]);
  for (;;) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    FD_SET(wakeUp_[0], &ready);
    if (::select(highest + 1, &ready, nullptr, nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the input, so a stop wins over keys that are waiting and the thread does not
    // enter another read.
    if (FD_ISSET(wakeUp_[0], &ready)) return;
    const ssize_t got = ::read(STDIN_FILENO, input, sizeof input);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // the terminal went away
    handler(std::span<const std::uint8_t>(input, static_cast<std::size_t>(got)));
  }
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
  // The reader uses the pipe until it returns, so closing comes after the join. The handler must
  // not call stopWatching, as a thread cannot join itself.
  reader_.join();
  ::close(wakeUp_[0]);
  ::close(wakeUp_[1]);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

}  // namespace pitboard
