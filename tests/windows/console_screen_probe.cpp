// Runs a program in this console, then writes down what the console's screen
// buffer holds: what a Windows console shows, cell by cell, whatever the
// terminal that the console itself is drawn on (under Wine, a Unix terminal)
// makes of it.
//
//   console_screen_probe.exe REPORT PROGRAM.EXE [KEY...] [-- ARGUMENT...]
//   console_screen_probe.exe --model REPORT
//
// Each KEY ("pause" for the Pause key, otherwise one character) is put in
// the console's input as pressed and released before the program starts, as
// if typed ahead. The ARGUMENTs after "--" are the program's own. The probe itself lives through
// Ctrl+C and Ctrl+Break.
//
// REPORT gets a line "status N" (the program's exit status), the lines
// "before SETTINGS" and "after SETTINGS" (the console's settings before and
// after the program ran: input mode, output mode, output code page, buffer
// width and height, window left, top, right and bottom, text attribute,
// cursor size and visibility, in hexadecimal), a line "largest WIDTH
// HEIGHT" (the largest the screen buffer was seen while the program ran, in
// decimal), a line "cursor ROW COLUMN" (counted from 1, from the window's
// corner), then one line per row of the
// console's window: each cell as four hexadecimal digits of its attribute, a
// space and its character in UTF-8, cells separated by tabs.
//
// With --model the probe draws on its own console, through the program's
// console model and cell writer, a whole run on an installation in memory
// and then a screen of every character and colour, with scrolling and
// wrapping. After each it reads the console back and compares every cell of
// the 80 by 25 screen and the cursor with the model: REPORT gets a line
// "checked CELLS" for each, a line "mismatch ROW COLUMN MODEL CONSOLE" for
// every cell that differs (each as attribute and UTF-16 code, hexadecimal)
// and "cursor ROW COLUMN ROW COLUMN" (the model's, then the console's).

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_control.hpp"
#include "console/console.hpp"
#include "platform/fake/fake_file_system.hpp"
#include "platform/fake/fake_keyboard.hpp"
#include "platform/terminal/cp437.hpp"
#include "platform/terminal/standard_streams.hpp"
#include "platform/terminal/windows_cell_console.hpp"
#include "platform/terminal/windows_console_output.hpp"
#include "speaker/fake/manual_clock.hpp"
#include "speaker/speaker.hpp"
#include "updater/testing/whole_run.hpp"

namespace {

std::string utf8(wchar_t character) {
  char bytes[8];
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, &character, 1, bytes, sizeof bytes, nullptr, nullptr);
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
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(screen, &info);
  CONSOLE_CURSOR_INFO cursor{};
  ::GetConsoleCursorInfo(screen, &cursor);
  char text[160];
  std::snprintf(text, sizeof text, "%lX %lX %u %X %X %X %X %X %X %X %lX %X", inputMode, outputMode,
                ::GetConsoleOutputCP(), info.dwSize.X, info.dwSize.Y, info.srWindow.Left,
                info.srWindow.Top, info.srWindow.Right, info.srWindow.Bottom, info.wAttributes,
                cursor.dwSize, cursor.bVisible);
  return text;
}

using namespace pitboard;

// A run of the program on an installation in memory, shown on `console`.
void wholeRun(Console& console) {
  FakeFileSystem files;
  for (std::size_t position = 0; position < TrackFolderList.size(); ++position)
    files.addFile(recordPath(position), recordFile());
  FakeKeyboard keyboard(false);
  ManualClock clock;
  SpeakerOptions options;
  options.clock = &clock;
  Speaker speaker(nullptr, std::move(options));
  // A failed run would leave another screen than the one to compare.
  if (const RunResult result = runPitboard({console, files, speaker, keyboard});
      result.exitStatus != 0) {
    std::fprintf(stderr, "the run in memory failed with %d\n", result.exitStatus);
    std::exit(1);
  }
}

// Every character in every colour, lines that wrap and scroll rows 1 to 24,
// the teletype scrolling all 25 rows, a row filled to its last column.
void everyCellKind(Console& console) {
  console.clearScreen();
  for (int line = 0; line < 32; ++line) {
    console.setForeground(line);
    std::string text;
    for (int i = 0; i < 72; ++i) text += static_cast<char>((line * 72 + i) % 256);
    console.writeLine(text);
  }
  console.writeCharacters("\r\nreport\r\n\n\n");
  console.setForeground(14);
  console.writeText(std::string(80, '\xdb'));
}

// The model's screen against what the console holds, from its window's
// corner.
void compare(std::FILE* report, HANDLE screen, const Console& console) {
  std::vector<CHAR_INFO> cells(ScreenRows * ScreenColumns);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::GetConsoleScreenBufferInfo(screen, &info);
  const SHORT left = info.srWindow.Left;
  const SHORT top = info.srWindow.Top;
  SMALL_RECT region{left, top, static_cast<SHORT>(left + ScreenColumns - 1),
                    static_cast<SHORT>(top + ScreenRows - 1)};
  if (!::ReadConsoleOutputW(screen, cells.data(), COORD{ScreenColumns, ScreenRows}, COORD{0, 0},
                            &region)) {
    std::fprintf(report, "unreadable %lu\n", ::GetLastError());
    return;
  }
  int checked = 0;
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      const Cell model = console.cell(row, column);
      const unsigned expectedAttribute = (model.foreground & 15) | (model.background << 4);
      const unsigned expectedCharacter = unicodeOfCp437(model.character);
      const CHAR_INFO& shown =
          cells[static_cast<std::size_t>((row - 1) * ScreenColumns + column - 1)];
      ++checked;
      if (shown.Attributes != expectedAttribute ||
          static_cast<unsigned>(shown.Char.UnicodeChar) != expectedCharacter)
        std::fprintf(report, "mismatch %d %d %02X:%04X %02X:%04X\n", row, column, expectedAttribute,
                     expectedCharacter, shown.Attributes,
                     static_cast<unsigned>(shown.Char.UnicodeChar));
    }
  }
  std::fprintf(report, "checked %d\n", checked);
  std::fprintf(report, "cursor %d %d %d %d\n", console.cursorRow(),
               std::min(console.cursorColumn(), ScreenColumns), info.dwCursorPosition.Y - top + 1,
               info.dwCursorPosition.X - left + 1);
}

// The report is written beside its name and put in place whole once it is
// closed, so that a reader never sees a part of it.
std::wstring partOf(const wchar_t* reportPath) { return std::wstring(reportPath) + L".part"; }

bool putInPlace(std::FILE* report, const wchar_t* reportPath) {
  return std::fclose(report) == 0 &&
         ::MoveFileExW(partOf(reportPath).c_str(), reportPath, MOVEFILE_REPLACE_EXISTING) != 0;
}

int checkModel(const wchar_t* reportPath) {
  std::FILE* report = ::_wfopen(partOf(reportPath).c_str(), L"wb");
  if (!report) return 2;
  const HANDLE screen = ::GetStdHandle(STD_OUTPUT_HANDLE);
  WindowsConsoleOutput output;
  const ConsoleSettings settings = decideConsoleSettings(examineStandardOutput());
  const std::vector<std::function<void(Console&)>> draws = {wholeRun, everyCellKind};
  for (const auto& draw : draws) {
    const std::unique_ptr<CellConsole> cells = makeWindowsCellConsole();
    if (!cells) {
      std::fputs("no console\n", report);
      break;
    }
    Console console(output, settings, cells.get());
    draw(console);
    compare(report, screen, console);
  }
  return putInPlace(report, reportPath) ? 0 : 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--model") return checkModel(argv[2]);
  if (argc < 3) {
    std::fputs(
        "usage: console_screen_probe.exe REPORT PROGRAM.EXE [KEY...] [-- ARGUMENT...]\n"
        "       console_screen_probe.exe --model REPORT\n",
        stderr);
    return 2;
  }
  const HANDLE input =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE screen =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  const std::string before = settings(input, screen);
  ::SetConsoleCtrlHandler(outlive, TRUE);
  int word = 3;
  for (; word < argc && std::wstring(argv[word]) != L"--"; ++word) typeAhead(input, argv[word]);
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  // The tests' arguments hold no quotation marks of their own.
  for (++word; word < argc; ++word) command += L" \"" + std::wstring(argv[word]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // Wine now and then fails a start with ERROR_INTERNAL_ERROR, the program
  // never run: it is tried again, a few times. Any other failure, or the
  // last, is the report's one line, so that the test tells it at once (what
  // goes to this console is gone with it).
  DWORD startError = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                         &startup, &process)) {
      startError = ERROR_SUCCESS;
      break;
    }
    startError = ::GetLastError();
    if (startError != ERROR_INTERNAL_ERROR) break;
    ::Sleep(200);
  }
  if (startError != ERROR_SUCCESS) {
    std::FILE* report = ::_wfopen(partOf(argv[1]).c_str(), L"wb");
    if (report) std::fprintf(report, "unstarted %lu\n", startError);
    if (report) static_cast<void>(putInPlace(report, argv[1]));
    return 2;
  }
  // The largest the screen buffer grew while the program ran.
  COORD largest{0, 0};
  do {
    CONSOLE_SCREEN_BUFFER_INFO now{};
    if (::GetConsoleScreenBufferInfo(screen, &now)) {
      largest.X = std::max(largest.X, now.dwSize.X);
      largest.Y = std::max(largest.Y, now.dwSize.Y);
    }
  } while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT);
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
  std::FILE* report = ::_wfopen(partOf(argv[1]).c_str(), L"wb");
  if (!report) return 2;
  std::fprintf(report, "status %lu\nbefore %s\nafter %s\nlargest %d %d\n", status, before.c_str(),
               after.c_str(), largest.X, largest.Y);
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
  return putInPlace(report, argv[1]) ? 0 : 2;
}
