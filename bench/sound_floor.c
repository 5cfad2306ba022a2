/* The floor for the sound path: a minimal C program that opens the same SDL2
 * device as pitboard (48000 Hz, signed 16-bit mono, 512-sample buffers, the
 * system's default output), plays the same 170 ms (a 2002 Hz square wave of
 * 99 tone ticks at a quarter of full scale), waits until it has been handed
 * over, and ends. It writes "All Done!" once the device is open, so that
 * bench/finish_timing.c can time it as it times pitboard.
 * Build: cc -O2 bench/sound_floor.c $(sdl2-config --cflags --libs)
 * Usage: sound_floor [BUFFER_SAMPLES] */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#define RATE 48000
#define SOUNDING (99L * 2048 * RATE / 1193180) /* samples */

static SDL_atomic_t made;

static void fill(void *unused, Uint8 *stream, int bytes) {
  (void)unused;
  Sint16 *samples = (Sint16 *)stream;
  int count = bytes / 2, start = SDL_AtomicGet(&made);
  for (int i = 0; i < count; ++i) {
    long n = start + i;
    /* 1193180 / 596 Hz: a period of 596 * RATE / 1193180 samples. */
    long phase = n * 1193180 % (596L * RATE);
    samples[i] = n >= SOUNDING ? 0 : phase < 596L * RATE / 2 ? 8192 : -8192;
  }
  SDL_AtomicAdd(&made, count);
}

int main(int argc, char **argv) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 1;
  SDL_AudioSpec wanted = {0}, obtained;
  wanted.freq = RATE;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = (Uint16)(argc > 1 ? atoi(argv[1]) : 512);
  wanted.callback = fill;
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(NULL, 0, &wanted, &obtained, 0);
  if (device == 0) return 1;
  /* As pitboard's run, whose device is open by the finish. */
  puts("All Done!");
  fflush(stdout);
  SDL_PauseAudioDevice(device, 0);
  /* The sound, then one buffer more: the last sound has been handed over. */
  while (SDL_AtomicGet(&made) < SOUNDING + 2 * obtained.samples) SDL_Delay(1);
  SDL_LockAudioDevice(device);
  return 0;
}
