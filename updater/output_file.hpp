#pragma once
// The record file being written anew. Bytes gather in a 512-byte buffer and
// go to the file system a block at a time; the old contents stay on disk,
// whole, until close() puts the new contents in their place in one step.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/files/file_system.hpp"
#include "runctl/step_subject.hpp"

namespace pitboard {

class OutputFile {
 public:
  static constexpr std::size_t BufferSize = 512;

  // Starts a new file for `name` of the current folder whose old contents do
  // not matter (a backup), with the owner and permissions of the file open
  // for update under `like`; whatever stands at `name` is replaced, never
  // opened. Raises 67, 70, 75 or a device error's failure.
  OutputFile(FileSystem& files, std::string_view name, FileHandle like);
  // Starts the rewrite of the file open for update under `handle`, which it
  // takes over (closed when the rewrite cannot start). Raises 53, 67, 70,
  // 75, 76 or a device error's failure.
  OutputFile(FileSystem& files, FileHandle handle);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // A file not closed (the run ended part-way) is dropped: the record file
  // keeps its old contents.
  ~OutputFile();

  void writeText(std::string_view text);
  void endLine();
  // Writes out what is buffered and puts the new contents in place; notes
  // in `subject` a failure that comes after that.
  void close(StepSubject* subject = nullptr);

 private:
  void append(std::uint8_t byte);
  void writeOut();
  void abandon();

  FileSystem& files_;
  FileHandle handle_ = -1;
  bool open_ = false;
  std::array<std::uint8_t, BufferSize> outputBuffer_{};
  std::uint16_t outputCount_ = 0;
};

}  // namespace pitboard
