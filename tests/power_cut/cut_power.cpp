// Loaded into the program with LD_PRELOAD: counts the calls that make data
// durable or visible (writes to files, flushes, renames) and, just before the
// chosen one, shuts the file system down as a power cut would: what its
// journal had not committed is lost, and every later call fails.
//
//   PITBOARD_CUT_MOUNT  the mount point of the file system to shut down
//   PITBOARD_CUT_AT     the call to cut before, counted from 1 (0: never)
//   PITBOARD_CUT_COUNT  a file that gets the number of calls counted

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, unsigned int)
#endif

namespace {

constexpr unsigned int GoingDownNoLogFlush = 2;  // FS_GOING_FLAGS_NOLOGFLUSH

long calls = 0;

void countCall() {
  ++calls;
  const char* at = std::getenv("PITBOARD_CUT_AT");
  const char* mount = std::getenv("PITBOARD_CUT_MOUNT");
  if (!at || !mount || std::atol(at) != calls) return;
  const int fd = ::open(mount, O_RDONLY | O_DIRECTORY);
  unsigned int how = GoingDownNoLogFlush;
  if (fd < 0 || ::ioctl(fd, FS_IOC_SHUTDOWN, &how) != 0) std::perror("cut_power: shutdown");
  if (fd >= 0) ::close(fd);
}

template <class Call>
Call real(const char* name) {
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

struct Report {
  ~Report() {
    if (const char* path = std::getenv("PITBOARD_CUT_COUNT")) {
      if (FILE* out = std::fopen(path, "w")) {
        std::fprintf(out, "%ld\n", calls);
        std::fclose(out);
      }
    }
  }
} report;

}  // namespace

extern "C" {

ssize_t write(int fd, const void* bytes, size_t count) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > STDERR_FILENO) countCall();
  return next(fd, bytes, count);
}

int fsync(int fd) {
  static const auto next = real<int (*)(int)>("fsync");
  countCall();
  return next(fd);
}

int fdatasync(int fd) {
  static const auto next = real<int (*)(int)>("fdatasync");
  countCall();
  return next(fd);
}

int renameat(int from, const char* oldName, int to, const char* newName) {
  static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
  countCall();
  return next(from, oldName, to, newName);
}

int rename(const char* oldName, const char* newName) {
  static const auto next = real<int (*)(const char*, const char*)>("rename");
  countCall();
  return next(oldName, newName);
}

}  // extern "C"
