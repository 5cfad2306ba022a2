// Leaks in libraries of others that the leak check of the sanitized builds
// passes over. Compiled into every sanitized program, so that the list holds
// wherever the program runs: under CTest, or by hand on a desktop.
//
// libpulse: SDL2's PulseAudio backend (2.26, Debian 12) starts a sink
// information request from its hot-plug callback and never releases it, so
// one block allocated by libpulse stays behind whenever a sink appears while
// the sound goes to a PulseAudio server. Nothing of this program calls
// libpulse directly, so no leak of its own can hide behind this entry.

extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

// The list of suppressions used would go to standard error, which the
// end-to-end tests rightly count as a fault of the program.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
