// Runs a program in this console, then writes down what the console's screen
// buffer holds: what a Windows console shows, cell by cell, whatever the
// terminal that the console itself is drawn on (under Wine, a Unix terminal)
// makes of it.
//
//   console_screen_probe.exe REPORT PROGRAM.EXE [KEY...]
//
// Each KEY ("pause" for the Pause key, otherwise one character) is put in
// the console's input as pressed and released before the program starts, as
// if typed ahead. The probe itself lives through Ctrl+C and Ctrl+Break.
//
// REPORT gets a line "status N" (the program's exit status), the lines
// "before INPUT-MODE OUTPUT-MODE CODE-PAGE" and "after ..." (the console's
// settings, in hexadecimal, before and after the program ran), a line
// "cursor ROW COLUMN" (counted from 1), then one line per row of the
// console's window: each cell as four hexadecimal digits of its attribute, a
// space and its character in UTF-8, cells separated by tabs.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(wchar_t character) {
  char bytes[8];
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, &character, 1, bytes, sizeof bytes, nullptr, nullptr);
  return std::string(bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
}

BOOL WINAPI outlive(DWORD) { return TRUE; }

void typeAhead(HANDLE input, const wchar_t* key) {
  INPUT_RECORD records[2]{};
  for (int i = 0; i < 2; ++i) {
    records[i].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& event = records[i].Event.KeyEvent;
    event.bKeyDown = i == 0;
    event.wRepeatCount = 1;
    if (std::wstring(key) == L"pause") {
      event.wVirtualKeyCode = VK_PAUSE;
    } else {
      event.uChar.UnicodeChar = key[0];
      event.wVirtualKeyCode = static_cast<WORD>(::VkKeyScanW(key[0]) & 0xFF);
    }
  }
  DWORD written = 0;
  ::WriteConsoleInputW(input, records, 2, &written);
}

std::string settings(HANDLE input, HANDLE screen) {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  ::GetConsoleMode(input, &inputMode);
  ::GetConsoleMode(screen, &outputMode);
  char text[64];
  std::snprintf(text, sizeof text, "%lX %lX %u", inputMode, outputMode, ::GetConsoleOutputCP());
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: console_screen_probe.exe REPORT PROGRAM.EXE [KEY...]\n", stderr);
    return 2;
  }
  const HANDLE input = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  const std::string before = settings(input, screen);
  ::SetConsoleCtrlHandler(outlive, TRUE);
  for (int key = 3; key < argc; ++key) typeAhead(input, argv[key]);
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start the program: error %lu\n", ::GetLastError());
    return 2;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);

  const std::string after = settings(input, screen);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(screen, &info)) {
    std::fprintf(stderr, "no console to look at: error %lu\n", ::GetLastError());
    return 2;
  }
  const SHORT width = info.srWindow.Right - info.srWindow.Left + 1;
  const SHORT height = info.srWindow.Bottom - info.srWindow.Top + 1;
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width) * height);
  SMALL_RECT region = info.srWindow;
  if (!::ReadConsoleOutputW(screen, cells.data(), COORD{width, height}, COORD{0, 0}, &region)) {
    std::fprintf(stderr, "cannot read the screen: error %lu\n", ::GetLastError());
    return 2;
  }
  std::FILE* report = ::_wfopen(argv[1], L"wb");
  if (!report) return 2;
  std::fprintf(report, "status %lu\nbefore %s\nafter %s\n", status, before.c_str(), after.c_str());
  std::fprintf(report, "cursor %d %d\n", info.dwCursorPosition.Y - info.srWindow.Top + 1,
               info.dwCursorPosition.X - info.srWindow.Left + 1);
  for (SHORT row = 0; row < height; ++row) {
    std::string line;
    for (SHORT column = 0; column < width; ++column) {
      const CHAR_INFO& cell = cells[static_cast<std::size_t>(row) * width + column];
      char attribute[8];
      std::snprintf(attribute, sizeof attribute, "%04X ", cell.Attributes);
      if (column > 0) line += '\t';
      line += attribute + utf8(cell.Char.UnicodeChar);
    }
    std::fprintf(report, "%s\n", line.c_str());
  }
  std::fclose(report);
  return 0;
}
