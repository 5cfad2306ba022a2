#include "platform/terminal/posix_terminal_repair.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace pitboard::terminal_repair {

namespace {

// Written by the run's thread, read by a handler that may interrupt it: the
// length is set to 0 before the bytes change and to their length after.
char screenBytes[32];
std::atomic<std::size_t> screenLength{0};
termios foundSettings{};
std::atomic<bool> settingsHeld{false};
static_assert(std::atomic<std::size_t>::is_always_lock_free);

}  // namespace

void keepScreenRepair(std::string_view bytes) {
  screenLength.store(0);
  const std::size_t length = std::min(bytes.size(), sizeof screenBytes);
  std::copy_n(bytes.data(), length, screenBytes);
  screenLength.store(length);
}

void keepSettings(const termios& found) {
  settingsHeld.store(false);
  foundSettings = found;
  settingsHeld.store(true);
}

void dropSettings() { settingsHeld.store(false); }

void repairTerminal() {
  const int saved = errno;
  std::string_view rest(screenBytes, screenLength.exchange(0));
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  if (settingsHeld.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &foundSettings);
  errno = saved;
}

}  // namespace pitboard::terminal_repair
