#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/standard_streams.hpp"

namespace pitboard {

void openMissingStandardStreams() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (::fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the missing stream's own.
    const int opened = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != stream) ::close(opened);
  }
}

}  // namespace pitboard
