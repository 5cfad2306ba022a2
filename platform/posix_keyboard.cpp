#include "platform/posix_keyboard.hpp"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace pitboard {

PosixKeyboard::PosixKeyboard() : console_(::isatty(STDIN_FILENO) == 1) {}

void PosixKeyboard::awaitKey() {
  termios saved{};
  if (!console_ || ::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSAFLUSH also throws away the keys typed before the wait.
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace pitboard
