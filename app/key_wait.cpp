#include "app/key_wait.hpp"

#include <chrono>
#include <thread>

#include "runctl/break_check.hpp"
#include "runctl/message_catalogue.hpp"

namespace pitboard {

namespace {

// A short pause before the key is read, counted in steps rather than time.
void busyPause() {
  volatile int steps = 0;
  for (int round = 0; round < 200; ++round)
    for (int step = 0; step < 1000; ++step) steps = steps + 1;
}

bool stopSignalled() { return break_requests::stopSignal.load() != 0; }

}  // namespace

void keyWait(Keyboard& keyboard, KeyboardWatch& watch, std::string_view prompt,
             const TextWriter& write) {
  write("\r\n");
  write(prompt);
  busyPause();
  watch.beginKeyWait();
  keyboard.discardTypedAhead();
  while (!watch.keyPressed() && !watch.inputEnded() && !stopSignalled())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  write("\r\n");
}

void waitBeforeTheWindowCloses(Keyboard& keyboard, const TextWriter& write) {
  if (!keyboard.isConsole()) return;
  KeyboardWatch watch;
  keyboard.startWatching([&watch](std::span<const std::uint8_t> input) { watch.onInput(input); });
  // Where no thread could be had to watch it, no key could end the wait.
  if (keyboard.isConsole()) keyWait(keyboard, watch, message::KeyClosesWindow, write);
  keyboard.stopWatching();
}

}  // namespace pitboard
