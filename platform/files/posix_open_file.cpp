#include "platform/files/posix_open_file.hpp"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/posix_file_errors.hpp"
#include "platform/files/posix_system_calls.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard::posix {

namespace {

long long nanoseconds(const struct timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

long long sinceChange(const struct stat& info) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now) - nanoseconds(changeTime(info));
}

// How long a file's times may stand still after a change: the coarsest
// clock tick of the file systems met, with room to spare.
constexpr long long UnsettledNanoseconds = 50'000'000;

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

FileError readFrom(OpenFile& file, std::span<std::uint8_t> buffer, std::size_t& delivered) {
  delivered = 0;
  ssize_t got;
  do {
    got = ::read(file.old.fd, buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR && !stopSignalArrived());
  if (got < 0) return fileErrorFromErrno(errno, NameKind::File);
  delivered = static_cast<std::size_t>(got);
  if (file.update) file.old.keepRead(buffer.data(), delivered);
  return FileError::None;
}

bool mayNeverEnd(const OpenFile& file) { return !S_ISREG(file.old.info.st_mode); }

FileError passHole(OpenFile& file, std::uint64_t& passed) {
  passed = 0;
#ifdef SEEK_DATA
  const int fd = file.old.fd;
  if (!S_ISREG(file.old.info.st_mode)) return FileError::None;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return FileError::None;
  off_t data = ::lseek(fd, at, SEEK_DATA);
  // No data after `at`: a hole up to the end, or the end itself.
  if (data < 0 && errno == ENXIO) data = ::lseek(fd, 0, SEEK_END);
  // A file system that cannot tell, or a file cut short meanwhile: read on
  // from where the reads stood.
  if (data < at) {
    if (::lseek(fd, at, SEEK_SET) != at) return fileErrorFromErrno(errno, NameKind::File);
    return FileError::None;
  }
  passed = static_cast<std::uint64_t>(data - at);
  if (file.update) file.old.keepRead(nullptr, static_cast<std::size_t>(passed));
#endif
  return FileError::None;
}

bool changedLately(const OpenFile& file) {
  struct stat now {};
  if (::fstat(file.old.fd, &now) != 0 || !S_ISREG(now.st_mode)) return false;
  constexpr long long TwoSeconds = 2'000'000'000;
  const long long age = sinceChange(now);
  return age > -TwoSeconds && age < TwoSeconds;
}

bool changedWithinAClockTick(const struct stat& info) {
  return sinceChange(info) <= UnsettledNanoseconds;
}

FileError closeFile(OpenFile& file) {
  closeDescriptor(file.linkFolder);
  const int fd = file.old.fd;
  file.old.fd = -1;
  // POSIX leaves the descriptor closed even when close reports an error.
  return ::close(fd) == 0 || errno == EINTR ? FileError::None
                                            : fileErrorFromErrno(errno, NameKind::File);
}

void discard(OpenFile& file) {
  posix_replacement::dropSide(file.old.folder, file.side);
  closeDescriptor(file.old.fd);
  closeDescriptor(file.linkFolder);
}

}  // namespace pitboard::posix
