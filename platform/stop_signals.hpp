#pragma once
// The signals whose default action ends the process. Those that ask it to end
// (interrupt, terminate, hang-up, the timers, the CPU limit, the user's own,
// power failure) are a stop: the handler is called and the run ends at its
// next break check. Those that end it where it stands (quit, the faults,
// abort) put the terminal back and end the process by the signal at once.

namespace pitboard {

using StopHandler = void (*)(int signal);

// From now on a stop signal only calls `handler`, which must be safe in a
// signal handler, on the thread that called this one. A signal that was
// ignored when the program started stays ignored, and one that another part
// of the process handles stays with it.
void catchStopSignals(StopHandler handler);
// Whether a stop signal has come since catchStopSignals, or the run was cut
// short: a call of the system that it interrupted is not made again. Safe in
// a signal handler.
bool stopSignalArrived();
// Cuts short the call of the system that holds the thread of
// catchStopSignals (the open of a named pipe, a read that waits) as a stop
// signal would, without asking for a stop: for the break key, which a
// watched terminal hands over as a byte, not as the interrupt signal. Safe
// from any thread; nothing before catchStopSignals or after
// releaseStopSignals.
void cutShortTheRun();
// The handling found before catchStopSignals is put back.
void releaseStopSignals();
// A job-control stop (Ctrl+Z) that comes between these two calls stops the
// process at the second: the few calls between hold up other programs (a
// lease), which a stopped process would hold up for as long as it stays
// stopped. Outside them it stops the process at once, as it always does.
// Only the thread of catchStopSignals holds them.
void holdJobControlStops();
void releaseJobControlStops();
// Ends the process as the signal's default action would, so that the
// caller sees an interrupted program.
[[noreturn]] void endBySignal(int signal);
// Gives the calling thread a stack of its own for the handler of a fault,
// so that a stack overflow there (small stacks under a low `ulimit -s`)
// still puts the terminal back. catchStopSignals does it for its thread;
// each thread of the program's own does it as it starts. Nothing where the
// thread has one already (a sanitizer's) or none can be had.
void keepAStackForFaults();

}  // namespace pitboard
