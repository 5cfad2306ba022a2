#include "platform/terminal/windows_keyboard.hpp"

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <system_error>

#include "platform/terminal/utf8.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

namespace {

constexpr char BreakByte = 0x03;   // Ctrl+C, as a terminal sends it
constexpr char PauseByte = 0x13;   // Ctrl+S
constexpr char EscapeByte = 0x1b;  // the start of a terminal's key sequence

bool typesNothing(unsigned short virtualKey) {
  switch (virtualKey) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
      return true;
    default:
      return false;
  }
}

// The reading thread and the console's control thread (Ctrl+Break) hand
// input on one at a time, to the handler of the keyboard that watches.
std::mutex handingOn;
Keyboard::InputHandler* watchingHandler = nullptr;

void handOn(std::span<const std::uint8_t> input) {
  const std::lock_guard<std::mutex> lock(handingOn);
  if (watchingHandler && *watchingHandler) (*watchingHandler)(input);
}

// Called on a thread that the console starts. Registered after the stop
// signals' handler, it is asked first: Ctrl+Break typed at the console is
// the break key, not a stop from outside. So is the console's Ctrl+C event
// while its processing of Ctrl+C is off, where a console sends it all the
// same for the typed key (Wine's does): the key then acts as the break key
// does on every system, in a pause and in the key wait alike.
BOOL WINAPI onBreakKey(DWORD event) {
  if (event != CTRL_BREAK_EVENT && event != CTRL_C_EVENT) return FALSE;
  static constexpr std::uint8_t breakKey[] = {BreakByte};
  handOn(breakKey);
  return TRUE;
}

}  // namespace

std::string bytesOfKeyEvent(const ConsoleKeyEvent& key) {
  if (!key.down || typesNothing(key.virtualKey)) return {};
  std::string one;
  if (key.virtualKey == VK_PAUSE)
    one = PauseByte;
  else if (key.character != 0)
    // Half of a surrogate pair arrives as an event of its own; it stands for
    // a key all the same.
    appendUtf8(one, static_cast<char16_t>(key.character));
  else
    one = EscapeByte;
  std::string bytes;
  for (unsigned short i = 0; i < (key.repeatCount != 0 ? key.repeatCount : 1); ++i) bytes += one;
  return bytes;
}

WindowsKeyboard::WindowsKeyboard() : input_(::GetStdHandle(STD_INPUT_HANDLE)) {
  DWORD mode = 0;
  console_ = input_ != nullptr && input_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(input_, &mode);
}

WindowsKeyboard::~WindowsKeyboard() { stopWatching(); }

void WindowsKeyboard::startWatching(InputHandler handler) {
  // Where the console cannot be watched, it counts as no console: no key
  // could end a key wait.
  DWORD mode = 0;
  if (!console_ || watching_) return;
  if (!::GetConsoleMode(input_, &mode)) {
    console_ = false;
    return;
  }
  stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_ == nullptr) {
    console_ = false;
    return;
  }
  const DWORD watched =
      mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT);
  if (!::SetConsoleMode(input_, watched)) {
    ::CloseHandle(stop_);
    stop_ = nullptr;
    console_ = false;
    return;
  }
  savedMode_ = mode;
  {
    const std::lock_guard<std::mutex> lock(handingOn);
    handler_ = std::move(handler);
    watchingHandler = &handler_;
  }
  try {
    reader_ = std::thread([this] { readInput(); });
  } catch (const std::system_error&) {
    // No thread to be had: the console is left as it was found.
    {
      const std::lock_guard<std::mutex> lock(handingOn);
      watchingHandler = nullptr;
      handler_ = nullptr;
    }
    ::SetConsoleMode(input_, savedMode_);
    ::CloseHandle(stop_);
    stop_ = nullptr;
    console_ = false;
    return;
  }
  ::SetConsoleCtrlHandler(onBreakKey, TRUE);
  watching_ = true;
}

void WindowsKeyboard::readInput() {
  const std::array<HANDLE, 2> waits = {stop_, input_};
  std::array<INPUT_RECORD, 32> records{};
  for (;;) {
    // The console's input handle is signalled while events wait in it.
    const DWORD woken = ::WaitForMultipleObjects(2, waits.data(), FALSE, INFINITE);
    if (woken == WAIT_OBJECT_0) return;  // stopWatching
    DWORD got = 0;
    if (woken != WAIT_OBJECT_0 + 1 ||
        !::ReadConsoleInputW(input_, records.data(), static_cast<DWORD>(records.size()), &got)) {
      handOn({});  // no more input can come: a key wait must not wait for it
      return;
    }
    std::string bytes;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      bytes += bytesOfKeyEvent(
          {key.bKeyDown != FALSE, key.wVirtualKeyCode, key.uChar.UnicodeChar, key.wRepeatCount});
    }
    if (!bytes.empty())
      handOn(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size()));
  }
}

void WindowsKeyboard::discardTypedAhead() {
  if (console_) ::FlushConsoleInputBuffer(input_);
}

void WindowsKeyboard::stopWatching() {
  if (!watching_) return;
  watching_ = false;
  ::SetConsoleCtrlHandler(onBreakKey, FALSE);
  ::SetEvent(stop_);
  reader_.join();
  ::CloseHandle(stop_);
  stop_ = nullptr;
  {
    const std::lock_guard<std::mutex> lock(handingOn);
    watchingHandler = nullptr;
    handler_ = nullptr;
  }
  ::SetConsoleMode(input_, savedMode_);
}

}  // namespace pitboard
