/* The finish of a run beside what the tone's rules set: runs a program RUNS
 * times in the current folder, each after a random pause of 0 to 55 ms (so
 * that the wait for the next tick of the 18.2 Hz clock is uniform), with its
 * output to a pipe. From the moment "All Done!" arrives to the program's end,
 * less the wait for the next system clock tick from that moment and the
 * 168.2 ms (98 tone ticks) of the five closing requests: the time not set by
 * the tone's rules. Prints its median and range, the median CPU time
 * (user + system) per run, and the median time from the program's start to
 * "All Done!".
 * With --at-once, for a floor that plays its tone as soon as it has written
 * "All Done!": less the tone's whole 169.9 ms (99 tone ticks) instead, which
 * leaves the drain after its tone.
 * With --each, prints instead each run's three figures, in milliseconds, on
 * a line of its own, for a script that interleaves several programs' runs.
 * Usage: finish_timing [--each] [--at-once] RUNS PROGRAM [ARGUMENTS] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The PC's timer as the program reproduces it from the monotonic clock: a
 * system tick every 65536 / 1193180 s, counted from the clock's zero. */
static double untilNextSystemTickMs(double atMs) {
  const double periodMs = 65536.0 / 1193180.0 * 1e3;
  double into = atMs - periodMs * (double)(long long)(atMs / periodMs);
  return into == 0 ? 0 : periodMs - into;
}

static int byValue(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static int takeOption(int *argc, char ***argv, const char *name) {
  if (*argc < 2 || strcmp((*argv)[1], name) != 0) return 0;
  --*argc;
  ++*argv;
  return 1;
}

int main(int argc, char **argv) {
  const int each = takeOption(&argc, &argv, "--each");
  const int atOnce = takeOption(&argc, &argv, "--at-once");
  if (argc < 3) {
    fputs("usage: finish_timing [--each] [--at-once] RUNS PROGRAM [ARGUMENTS]\n", stderr);
    return 2;
  }
  const int runs = atoi(argv[1]);
  double *overhead = calloc((size_t)runs, sizeof *overhead), *cpu = calloc((size_t)runs, sizeof *cpu);
  double *toAllDone = calloc((size_t)runs, sizeof *toAllDone);
  srand((unsigned)getpid());
  int done = 0;
  for (int run = 0; run < runs; ++run) {
    usleep((useconds_t)(rand() % 55000));
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 1;
    const double startedAt = nowMs();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeEnds[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(pipeEnds[0]);
      execv(argv[2], argv + 2);
      _exit(127);
    }
    close(pipeEnds[1]);
    char seen[65536];
    size_t length = 0;
    double allDoneAt = -1;
    ssize_t got;
    while ((got = read(pipeEnds[0], seen + length, sizeof seen - 1 - length)) > 0) {
      length += (size_t)got;
      seen[length] = 0;
      if (allDoneAt < 0 && memmem(seen, length, "All Done!", 9)) allDoneAt = nowMs();
      if (length > sizeof seen / 2) { /* keep the tail, where the words may still come */
        memmove(seen, seen + length - 16, 16);
        length = 16;
      }
    }
    int status;
    struct rusage usage;
    wait4(pid, &status, 0, &usage);
    const double endedAt = nowMs();
    close(pipeEnds[0]);
    if (allDoneAt < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "run %d: no All Done! or a failed end (status %d)\n", run, status);
      continue;
    }
    const double tickMs = 2048 / 1193180.0 * 1e3;
    overhead[done] = atOnce ? endedAt - allDoneAt - 99 * tickMs
                            : endedAt - allDoneAt - untilNextSystemTickMs(allDoneAt) - 98 * tickMs;
    toAllDone[done] = allDoneAt - startedAt;
    cpu[done] = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    ++done;
  }
  if (done == 0) return 1;
  if (each) {
    for (int run = 0; run < done; ++run) printf("%.3f %.3f %.3f\n", overhead[run], cpu[run], toAllDone[run]);
    return 0;
  }
  qsort(overhead, (size_t)done, sizeof *overhead, byValue);
  qsort(cpu, (size_t)done, sizeof *cpu, byValue);
  qsort(toAllDone, (size_t)done, sizeof *toAllDone, byValue);
  printf("%d runs: time not set by the tone's rules median %.1f ms (%.1f to %.1f), CPU median %.2f ms, "
         "All Done! after %.2f ms\n",
         done, overhead[done / 2], overhead[0], overhead[done - 1], cpu[done / 2], toAllDone[done / 2]);
  return 0;
}
