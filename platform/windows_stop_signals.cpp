// The stops asked from outside, as Windows sends them to a console program:
// Ctrl+C and Ctrl+Break when the keyboard does not take them as the break key
// (standard input not a console, or not watched), and the
// closing of the console window, the logoff and the shutdown. Each calls the
// handler with the C library's number of the signal that stands for it.

#include <atomic>
#include <csignal>

#include "platform/stop_signals.hpp"
#include "platform/windows_api.hpp"

namespace pitboard {

namespace {

// What a console program ends with when Ctrl+C interrupts it.
constexpr UINT InterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

std::atomic<StopHandler> stopHandler{nullptr};
std::atomic<bool> arrived{false};
bool caught = false;

// Called on a thread that the system starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
  const StopHandler handler = stopHandler.load();
  if (handler == nullptr) return FALSE;
  arrived.store(true);
  switch (event) {
    case CTRL_C_EVENT:
      handler(SIGINT);
      return TRUE;
    case CTRL_BREAK_EVENT:
      handler(SIGBREAK);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      handler(SIGTERM);
      // The system ends the process as soon as this returns. Waiting here
      // gives the run its time to end by itself (the record file being
      // written keeps its old contents) until the system's own grace time
      // is up.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void catchStopSignals(StopHandler handler) {
  stopHandler.store(handler);
  if (!caught) caught = ::SetConsoleCtrlHandler(onConsoleControl, TRUE) != FALSE;
}

// Windows has no job-control stops.
void holdJobControlStops() {}
void releaseJobControlStops() {}

void releaseStopSignals() {
  if (caught) ::SetConsoleCtrlHandler(onConsoleControl, FALSE);
  caught = false;
  stopHandler.store(nullptr);
}

bool stopSignalArrived() { return arrived.load(); }

// The run's calls on Windows are not cut short by the stop events either:
// the break key is taken at the next step, as a stop is.
void cutShortTheRun() {}

void endBySignal(int) { ::ExitProcess(InterruptedStatus); }

// A console's settings are the console's own: a fault ends the program
// without any to put back.
void keepAStackForFaults() {}

}  // namespace pitboard
