// Another program holding a file open, as a reader or the simulation in a DOS
// box would, while pitboard runs beside it.
//
//   file_holder_probe.exe read|write SHARING FILE READY RELEASE [SAVE]
//
// Opens FILE for reading ("read") or, as the C run-time's fopen opens a file
// for update, for reading and writing ("write"), sharing what SHARING names:
// any of the letters r, w and d (read, write, delete), or "-" for nothing.
// Once it has the file open it creates the file READY; then it holds FILE
// until the file RELEASE exists. Given SAVE, it then writes SAVE as the
// file's whole contents through its own handle before it closes it.
//
// Exit status: 0 when it held the file (and saved), 2 when the file could not
// be opened (Windows' error code on standard error), 3 when the save failed,
// 64 for a wrong command line.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr DWORD PollMilliseconds = 10;

// The sharing that one letter names; 0 for any other letter.
DWORD sharingOf(wchar_t letter) {
  switch (letter) {
    case L'r':
      return FILE_SHARE_READ;
    case L'w':
      return FILE_SHARE_WRITE;
    case L'd':
      return FILE_SHARE_DELETE;
    default:
      return 0;
  }
}

bool sharingOf(const std::wstring& letters, DWORD& sharing) {
  sharing = 0;
  if (letters == L"-") return true;
  for (const wchar_t letter : letters) {
    if (sharingOf(letter) == 0) return false;
    sharing |= sharingOf(letter);
  }
  return !letters.empty();
}

bool exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

bool createEmpty(const wchar_t* path) {
  const HANDLE file =
      ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// The text as the file's bytes: each character of the command line below 256
// as the byte of that value.
bool save(HANDLE file, const std::wstring& text) {
  const std::string bytes(text.begin(), text.end());
  DWORD put = 0;
  return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
         ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
         put == bytes.size() && ::SetEndOfFile(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  DWORD sharing = 0;
  const std::wstring access = argc > 1 ? argv[1] : L"";
  if ((argc != 6 && argc != 7) || (access != L"read" && access != L"write") ||
      !sharingOf(argv[2], sharing)) {
    std::fputs("usage: file_holder_probe read|write SHARING FILE READY RELEASE [SAVE]\n", stderr);
    return 64;
  }
  const DWORD rights = access == L"read" ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const HANDLE file = ::CreateFileW(argv[3], rights, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "file_holder_probe: cannot open the file: error %lu\n", ::GetLastError());
    return 2;
  }
  if (!createEmpty(argv[4])) {
    std::fprintf(stderr, "file_holder_probe: cannot create READY: error %lu\n", ::GetLastError());
    ::CloseHandle(file);
    return 2;
  }
  while (!exists(argv[5])) ::Sleep(PollMilliseconds);
  const bool saved = argc < 7 || save(file, argv[6]);
  ::CloseHandle(file);
  return saved ? 0 : 3;
}
