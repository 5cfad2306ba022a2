#pragma once
// The wait for a key before the program ends, so that what it wrote can be
// read: after a failure or the break ("Hit any key to return to system"),
// and where the window closes with the program ("Press any key to close
// this window").

#include <functional>
#include <string_view>

#include "platform/terminal/keyboard.hpp"
#include "runctl/keyboard_watch.hpp"

namespace pitboard {

// Where a prompt goes: the screen, or the plain messages' stream.
using TextWriter = std::function<void(std::string_view)>;

// CR LF and `prompt` through `write`, a short pause, then one key read;
// CR LF after it. Keys typed before the wait do not end it, nor do the break
// and the pause keys; a stop asked from outside does, and so does the end
// of the keyboard's input, after which no key can come. `keyboard` is being
// watched, its input handed to `watch`.
void keyWait(Keyboard& keyboard, KeyboardWatch& watch, std::string_view prompt,
             const TextWriter& write);

// A way out that is no run (the help, the version, the board, a wrong
// command line or folder) in a window that closes with the program: "Press
// any key to close this window" through `write` and a key, the keyboard
// watched for this wait alone. Nothing where nobody types at the keyboard
// or it cannot be watched.
void waitBeforeTheWindowCloses(Keyboard& keyboard, const TextWriter& write);

}  // namespace pitboard
