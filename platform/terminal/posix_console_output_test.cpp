/*
 * Points descriptor 1 at a scratch file, writes through PosixConsoleOutput and reads the file
 * back, then checks that examineStandardOutput sees no terminal there.
 */
#include "platform/terminal/posix_console_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/terminal/standard_streams.hpp"

namespace pitboard {
namespace {

// Standard output pointed at a scratch file for the length of a test.
class StandardOutputToFile {
 public:
  // Flushed first, so that text stdio still holds goes to the old standard output and not into the
  // scratch file.
  StandardOutputToFile() {
    std::fflush(stdout);
    char name[] = "/tmp/pitboard_console_XXXXXX";
    file_ = ::mkstemp(name);
    ::unlink(name);
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(file_, STDOUT_FILENO);
  }
  ~StandardOutputToFile() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(file_);
  }

  std::string contents() const {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    // pread leaves the file offset alone, which descriptor 1 shares after dup2, so reading doesn't
    // move where the next write lands.
    for (off_t at = 0; (got = ::pread(file_, buffer, sizeof buffer, at)) > 0; at += got)
      bytes.append(buffer, got);
    return bytes;
  }

 private:
  int file_;
  int saved_;
};

TEST(PosixConsoleOutput, SendsEveryByteToAFileAndSeesNoTerminalThere) {
  StandardOutputToFile redirect;
  std::string bytes = "\x1b[0m\r\n";
  // Runs through the values 0 to 250, NUL and newline included.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i % 251);
  PosixConsoleOutput output;
  output.write(bytes);
  output.write("");
  EXPECT_EQ(redirect.contents(), bytes);
  const StandardOutputFacts facts = examineStandardOutput();
  EXPECT_FALSE(facts.isTerminal);
  EXPECT_EQ(facts.columns, 0);
}

}  // namespace
}  // namespace pitboard
