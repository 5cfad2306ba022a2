#pragma once
// The signals with which the process is asked from outside to stop
// (interrupt, terminate, hang-up).

namespace pitboard {

using StopHandler = void (*)(int signal);

// From now on a stop signal only calls `handler`, which must be safe in a
// signal handler, on the thread that called this one. A stop signal that was
// ignored when the program started stays ignored.
void catchStopSignals(StopHandler handler);
// Whether a stop signal has come since catchStopSignals: a call of the
// system that it interrupted is not made again. Safe in a signal handler.
bool stopSignalArrived();
// The handling found before catchStopSignals is put back.
void releaseStopSignals();
// Ends the process as the signal's default action would, so that the
// caller sees an interrupted program.
[[noreturn]] void endBySignal(int signal);

}  // namespace pitboard
