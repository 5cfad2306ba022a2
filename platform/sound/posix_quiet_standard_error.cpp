/*
 * Points standard error at /dev/null and back, the real descriptor kept in saved_ meanwhile; lock_
 * guards each switch, and after giveBackForGood() quiet() does nothing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sound/quiet_standard_error.hpp"

namespace pitboard {

void QuietStandardError::quiet() {
  const std::lock_guard hold(lock_);
  // A second quiet() would otherwise save /dev/null as the descriptor to restore.
  if (forGood_ || saved_ >= 0) return;
  std::fflush(stderr);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (nowhere < 0) return;
  saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved_ >= 0 && ::dup2(nowhere, STDERR_FILENO) < 0) {
    ::close(saved_);
    saved_ = -1;
  }
  ::close(nowhere);
}

void QuietStandardError::giveBack() {
  const std::lock_guard hold(lock_);
  restore();
}

void QuietStandardError::giveBackForGood() {
  const std::lock_guard hold(lock_);
  forGood_ = true;
  restore();
}

void QuietStandardError::restore() {
  if (saved_ < 0) return;
  // Text buffered while quiet must go to /dev/null, before the real descriptor returns.
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  saved_ = -1;
}

}  // namespace pitboard
