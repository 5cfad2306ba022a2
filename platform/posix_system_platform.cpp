#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/posix_console_output.hpp"
#include "platform/posix_file_system.hpp"
#include "platform/posix_keyboard.hpp"
#include "platform/system_platform.hpp"

namespace pitboard {

SystemPlatform makeSystemPlatform(const std::string& installationFolder) {
  SystemPlatform platform;
  platform.output = std::make_unique<PosixConsoleOutput>();
  platform.outputFacts = examineStandardOutput();
  platform.files = makeFileSystem(installationFolder);
  platform.keyboard = std::make_unique<PosixKeyboard>();
  return platform;
}

std::unique_ptr<FileSystem> makeFileSystem(const std::string& installationFolder) {
  return makePosixFileSystem(installationFolder.c_str());
}

FileError examineFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fileErrorFromErrno(errno, NameKind::Folder);
  ::close(fd);
  return FileError::None;
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

void writeStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

char pathSeparator() { return '/'; }

}  // namespace pitboard
