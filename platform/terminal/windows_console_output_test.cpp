/*
 * Runs the output class against a real file that stands in for the process's standard output
 * handle, then reads the file back to compare bytes. The redirect has to exist before a write,
 * since the handle is looked up at each call, and to outlive the reading, since its destructor
 * removes the file.
 */
#include "platform/terminal/windows_console_output.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/terminal/standard_streams.hpp"
#include "platform/terminal/windows_cell_console.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {
namespace {

// The standard output handle pointed at a scratch file for the length of a
// test.
class StandardOutputToFile {
 public:
  // Members are initialised in declaration order, so the old handle is saved before the body
  // replaces it.
  StandardOutputToFile()
      : path_(std::filesystem::temp_directory_path() /
              ("pitboard-console-" + std::to_string(::GetCurrentProcessId()) + ".txt")),
        saved_(::GetStdHandle(STD_OUTPUT_HANDLE)),
        file_(::CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            0, nullptr)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, file_);
  }
  ~StandardOutputToFile() {
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved_);
    ::CloseHandle(file_);
    // Comes after CloseHandle: the file was opened without delete sharing and could not be removed
    // while open.
    std::filesystem::remove(path_);
  }

  bool opened() const { return file_ != INVALID_HANDLE_VALUE; }
  std::string contents() const {
    // FILE_SHARE_READ permits this second opening while file_ is still open; binary mode keeps CR
    // LF as two bytes.
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

 private:
  std::filesystem::path path_;
  HANDLE saved_;
  HANDLE file_;
};

TEST(WindowsConsoleOutput, SendsEveryByteToAFileAndSeesNoConsoleThere) {
  StandardOutputToFile redirect;
  ASSERT_TRUE(redirect.opened());
  std::string bytes = "\x1b[0m\r\n";
  // The values run from 0 to 250 over and over, so a NUL, or a LF without a CR, would show any
  // translation.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i % 251);
  {
    WindowsConsoleOutput output;
    output.write(bytes);
    output.write("");
    const StandardOutputFacts facts = examineStandardOutput();
    EXPECT_FALSE(facts.isTerminal);
    EXPECT_EQ(facts.columns, 0);
    EXPECT_TRUE(decideConsoleSettings(facts).redirected);
  }
  EXPECT_EQ(redirect.contents(), bytes);
}

TEST(WindowsConsoleOutput, FileHasNoCellsToDrawOn) {
  StandardOutputToFile redirect;
  ASSERT_TRUE(redirect.opened());
  EXPECT_EQ(makeWindowsCellConsole(), nullptr);
  {
    WindowsConsoleOutput output;
    output.write("All Done!\r\n");
  }
  EXPECT_EQ(redirect.contents(), "All Done!\r\n");
}

TEST(WindowsConsoleOutput, LeavesAFileItsCodePageAndTheConsoleItsOwn) {
  // Taken before the redirect, then compared while the output object lives and again once it is
  // gone.
  const UINT before = ::GetConsoleOutputCP();
  StandardOutputToFile redirect;
  {
    WindowsConsoleOutput output;
    output.write("x");
    EXPECT_EQ(::GetConsoleOutputCP(), before);
  }
  EXPECT_EQ(::GetConsoleOutputCP(), before);
}

}  // namespace
}  // namespace pitboard
