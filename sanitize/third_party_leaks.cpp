// Leaks in libraries of others that the leak check of the sanitized builds
// passes over. Compiled into every sanitized program, so that the list holds
// wherever the program runs: under CTest, or by hand on a desktop.
//
// SDL2's PulseAudio backend (2.26, Debian 12) starts a sink information
// request from its hot-plug callback and never releases it, so one block
// allocated by libpulse stays behind whenever a sink appears while the sound
// goes through SDL2 to a PulseAudio server. The entry names SDL2's library,
// which is on that block's stack, not libpulse's, which this program also
// calls itself: no leak of its own hides behind it.

extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2-2.0.so\n"; }

// The list of suppressions used would go to standard error, which the
// end-to-end tests rightly count as a fault of the program.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
