#include "platform/files/posix_trusted_open.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "platform/files/posix_file_errors.hpp"
#include "platform/files/posix_system_calls.hpp"
#include "platform/stop_signals.hpp"

namespace pitboard::posix {

namespace {

// A call that a signal interrupted is made again, unless the signal asked
// the run to stop: then it fails with EINTR and the run takes its break.
template <typename Call>
Descriptor retried(Call call) {
  for (;;) {
    const int fd = call();
    if (fd >= 0) return {fd, 0};
    if (errno != EINTR || stopSignalArrived()) return {-1, errno};
  }
}

// A folder is held open for reading where it may be read, and search-only
// where it may only be entered. `open` opens the folder's path with the
// flags it is given.
template <typename Open>
Descriptor enterFolder(Open open) {
  const Descriptor folder = open(O_RDONLY | O_DIRECTORY);
  return folder.error == EACCES ? open(SearchOnlyFolder) : folder;
}

Descriptor closedFor(int fd, int error) {
  ::close(fd);
  return {-1, error};
}

// The longest chain of links followed, as the system's own limit.
constexpr int MostLinks = 40;

bool sameTimes(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The link at `name` in `at`, read whole between two looks at it: its text
// and its owner. EWOULDBLOCK when it changed meanwhile (a link is never
// changed in place, so the same link twice is the one read); EAGAIN when it
// is no longer a link (to be opened again).
int readLink(int at, const std::string& name, std::string& text, uid_t& owner) {
  struct stat before {};
  struct stat after {};
  if (::fstatat(at, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(before.st_mode)) return EAGAIN;
  char link[PATH_MAX];
  const ssize_t length = ::readlinkat(at, name.c_str(), link, sizeof link);
  if (length < 0) return errno == EINVAL ? EAGAIN : errno;
  if (static_cast<std::size_t>(length) >= sizeof link) return ENAMETOOLONG;
  if (::fstatat(at, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!sameFile(before, after) || !sameTimes(changeTime(before), changeTime(after)))
    return EWOULDBLOCK;
  text.assign(link, static_cast<std::size_t>(length));
  owner = before.st_uid;
  return 0;
}

}  // namespace

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Descriptor openAt(int folder, const char* name, int flags, mode_t mode) {
  return retried([&] { return ::openat(folder, name, flags | O_CLOEXEC | O_NOCTTY, mode); });
}

Descriptor openFolderAt(int folder, const char* name) {
  const std::string entered = std::string(name) + "/.";
  return enterFolder([&](int flags) { return openAt(folder, entered.c_str(), flags); });
}

Descriptor openFolderPathWithoutLinks(int folder, const std::string& path) {
  const std::string entered = path + "/.";
  return enterFolder([&](int flags) {
    for (;;) {
      const Descriptor opened =
          openWithoutLinks(folder, entered.c_str(), flags | O_CLOEXEC | O_NOCTTY);
      if (opened.error != EINTR || stopSignalArrived()) return opened;
    }
  });
}

Descriptor openTrustedFolderAt(int folder, const char* name) {
  for (int tries = 0; tries < 3; ++tries) {
    Descriptor found = openAt(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (found.error == EACCES) found = openAt(folder, name, SearchOnlyFolder | O_NOFOLLOW);
    if (found.opened()) {
      // Entered too, so that a folder that may not be entered fails here.
      const Descriptor entered = openFolderAt(found.fd, ".");
      ::close(found.fd);
      return entered;
    }
    if (found.error != ENOTDIR && found.error != ELOOP) return found;
    struct stat link {};
    if (::fstatat(folder, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return {-1, errno};
    if (!S_ISLNK(link.st_mode)) return {-1, ENOTDIR};
    const Descriptor followed = openFolderAt(folder, name);
    if (!followed.opened()) return followed;
    struct stat target {};
    struct stat again {};
    if (::fstat(followed.fd, &target) != 0 ||
        ::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) != 0)
      return closedFor(followed.fd, errno);
    // The link followed is the one whose owner was looked at, unless it was
    // put in another's place meanwhile: then it is looked at again.
    if (!sameFile(again, link)) {
      ::close(followed.fd);
      continue;
    }
    if (link.st_uid == 0 || link.st_uid == target.st_uid) return followed;
    return closedFor(followed.fd, UntrustedLinkError);
  }
  return {-1, EAGAIN};
}

int openTrusted(int folder, const std::string& name, int flags, Target& target, int& fd,
                struct stat& info) {
  // A folder that a link led to in an earlier try is done with.
  if (target.folder >= 0) ::close(target.folder);
  target = Target{-1, name};
  fd = -1;
  std::array<uid_t, MostLinks> owners{};
  std::size_t links = 0;
  for (int tries = 0; fd < 0; ++tries) {
    if (tries > 2 * MostLinks) return ELOOP;
    const int at = target.folder >= 0 ? target.folder : folder;
    const Descriptor opened = openAt(at, target.name.c_str(), flags | O_NOFOLLOW);
    if (opened.opened()) {
      fd = opened.fd;
      break;
    }
    if (opened.error != ELOOP) return opened.error;
    if (links == owners.size()) return ELOOP;
    std::string path;
    const int read = readLink(at, target.name, path, owners[links]);
    if (read == EAGAIN) continue;
    if (read != 0) return read;
    ++links;
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
      target.name = path;
      continue;
    }
    const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
    const Descriptor next = retried(
        [&] { return ::openat(at, folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (!next.opened()) return next.error;
    if (target.folder >= 0) ::close(target.folder);
    target.folder = next.fd;
    target.name = path.substr(slash + 1);
  }
  int error = 0;
  if (::fstat(fd, &info) != 0) error = errno;
  for (std::size_t link = 0; error == 0 && link < links; ++link)
    if (owners[link] != 0 && owners[link] != info.st_uid) error = UntrustedLinkError;
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

int settle(int& fd, int folder, const std::string& name, const struct stat& info) {
  int error = 0;
  if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (S_ISFIFO(info.st_mode)) {
    // Closed first: while this run holds it, the pipe has a writer.
    ::close(fd);
    const Descriptor reopened = openAt(folder, name.c_str(), O_RDONLY | O_NOFOLLOW);
    fd = reopened.fd;
    if (!reopened.opened()) return reopened.error;
    struct stat again {};
    if (::fstat(fd, &again) != 0 || !sameFile(again, info))
      error = EWOULDBLOCK;  // another file in its place meanwhile
  } else if (!S_ISREG(info.st_mode)) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    fd = -1;
  }
  return error;
}

}  // namespace pitboard::posix
