/* The floor for the PulseAudio path: a minimal C program that opens a
 * stream through PulseAudio's simple client as pitboard does (48000 Hz,
 * signed 16-bit mono; the server asked to hold 40 ms, written 960 samples
 * at a time, where pitboard now asks for 20 ms in 480), plays the same
 * 170 ms (a 2002 Hz square wave of 99 tone ticks at a quarter of full
 * scale) and ends once the server has played it. It
 * writes "All Done!" once the stream is open, so that bench/finish_timing.c
 * can time it as it times pitboard.
 * Build: cc -O2 bench/pulse_sound_floor.c -lpulse-simple -lpulse */
#include <pulse/simple.h>
#include <stdint.h>
#include <unistd.h>

#define RATE 48000
#define SOUNDING (99L * 2048 * RATE / 1193180) /* samples */
#define BLOCK 960

int main(void) {
  const pa_sample_spec format = {PA_SAMPLE_S16NE, RATE, 1};
  const pa_buffer_attr attributes = {(uint32_t)-1, 2 * BLOCK * 2, (uint32_t)-1, (uint32_t)-1, (uint32_t)-1};
  int error;
  pa_simple *stream =
      pa_simple_new(NULL, "sound floor", PA_STREAM_PLAYBACK, NULL, "beep", &format, NULL, &attributes, &error);
  if (stream == NULL) return 1;
  if (write(1, "All Done!\r\n", 11) != 11) return 1;
  int16_t block[BLOCK];
  for (long made = 0; made < SOUNDING; made += BLOCK) {
    for (long i = 0; i < BLOCK; ++i) {
      long n = made + i;
      /* 1193180 / 596 Hz: a period of 596 * RATE / 1193180 samples. */
      long phase = n * 1193180 % (596L * RATE);
      block[i] = n >= SOUNDING ? 0 : phase < 596L * RATE / 2 ? 8192 : -8192;
    }
    if (pa_simple_write(stream, block, sizeof block, &error) != 0) return 1;
  }
  return pa_simple_drain(stream, &error) == 0 ? 0 : 1;
}
