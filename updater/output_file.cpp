#include "updater/output_file.hpp"

#include <span>

#include "runctl/break_check.hpp"
#include "runctl/file_failures.hpp"

namespace pitboard {

OutputFile::OutputFile(FileSystem& files, std::string_view name, FileHandle like) : files_(files) {
  if (const FileError error = files_.startNewFile(like, name, handle_); error != FileError::None)
    raiseFileFailure(error, FileStep::OpenForWriting);
  open_ = true;
}

OutputFile::OutputFile(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {
  if (const FileError error = files_.startRewrite(handle_); error != FileError::None) {
    static_cast<void>(files_.close(handle_));  // the start's error is the one to tell
    raiseFileFailure(error, FileStep::OpenForWriting);
  }
  open_ = true;
}

OutputFile::~OutputFile() {
  if (open_) abandon();
}

void OutputFile::abandon() {
  open_ = false;
  files_.abandonRewrite(handle_);
}

void OutputFile::writeText(std::string_view text) {
  breakCheck();
  for (const char c : text) append(static_cast<std::uint8_t>(c));
}

void OutputFile::endLine() {
  breakCheck();
  append(0x0D);
  append(0x0A);
}

void OutputFile::append(std::uint8_t byte) {
  if (outputCount_ == BufferSize) writeOut();
  outputBuffer_[outputCount_++] = byte;
}

// The new contents start empty, so unlike a rewrite in place nothing has to
// be emptied before the first block goes out.
void OutputFile::writeOut() {
  if (outputCount_ == 0) return;
  const FileError error = files_.write(handle_, std::span(outputBuffer_.data(), outputCount_));
  if (error != FileError::None) {
    abandon();
    raiseFileFailure(error, FileStep::Access);
  }
  outputCount_ = 0;
}

void OutputFile::close(StepSubject* subject) {
  breakCheck();
  writeOut();
  open_ = false;
  bool replaced = false;
  const FileError error = files_.commitRewrite(handle_, replaced);
  if (error == FileError::None) return;
  // The new contents are in place; only the disk's word on the folder is
  // missing. The failure says so by its step.
  if (replaced) {
    if (subject) subject->replaced = true;
    raiseFileFailure(error, FileStep::FolderFlush);
  }
  raiseFileFailure(error, FileStep::Access);
}

}  // namespace pitboard
