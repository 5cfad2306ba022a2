/* The floor for the sweep's cost: the same job, the same safe rewrite and
 * the same kind of file-system calls for the sixteen record files, with
 * nothing else (no screen, no checks beyond what the job needs, no tones).
 * Built as a program, and as floor_sweep() for the in-process benchmark. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char *tracks[] = {"atlanta", "bristol",  "chrltte", "darlingt", "dover",   "michigan",
                               "mrtnsvil", "nwenglnd", "phoenix", "pocono",  "richmond", "rocking",
                               "searspt", "taladega", "watglen", "wilkes"};

static int lines(char *text, size_t length, char *line[9], size_t size[9]) {
  size_t start = 0;
  int count = 0;
  for (size_t i = 0; i < length && count < 9; ++i) {
    if (text[i] == '\r') {
      line[count] = text + start;
      size[count++] = i - start;
      if (i + 1 < length && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return count;
}

static double timeOf(const char *value, size_t size) {
  char text[64] = {0};
  if (size > 6) memcpy(text, value + 6, size - 6 < 63 ? size - 6 : 63);
  return strtod(text, NULL);
}

/* The sixteen record files under the folder `top`; 0 when all were
 * rewritten. */
int floor_sweep(int top) {
  for (int t = 0; t < 16; ++t) {
    char path[64];
    snprintf(path, sizeof path, "tracks/%s", tracks[t]);
    int folder = openat(top, path, O_RDONLY | O_DIRECTORY);
    int in = openat(folder, "records.txt", O_RDONLY);
    char old[512];
    ssize_t got = read(in, old, sizeof old);
    close(in);
    char *line[9];
    size_t size[9];
    if (folder < 0 || got <= 0 || lines(old, (size_t)got, line, size) != 9) return 1;
    double t1 = timeOf(line[1], size[1]), t2 = timeOf(line[3], size[3]), t3 = timeOf(line[7], size[7]);
    int name = 0, time = 1;
    if (t2 <= t3 && t2 < t1) name = 2, time = 3;
    if (t3 < t2 && t3 < t1) name = 8, time = 7;
    char out[1024];
    size_t n = 0;
    n += (size_t)sprintf(out + n, "FASTN %.*s\r\nFASTT %.*s\r\n", (int)(size[name] > 6 ? size[name] - 6 : 0),
                         line[name] + 6, (int)(size[time] > 6 ? size[time] - 6 : 0), line[time] + 6);
    for (int v = 2; v < 9; ++v) n += (size_t)sprintf(out + n, "%.*s\r\n", (int)size[v], line[v]);

    int check = openat(folder, "records.txt", O_WRONLY);
    struct stat info;
    fstat(check, &info);
    close(check);
    unlinkat(folder, "records.$$$", 0);
    int side = openat(folder, "records.$$$", O_WRONLY | O_CREAT | O_EXCL, info.st_mode & 07777);
    if (side < 0 || write(side, out, n) != (ssize_t)n || fsync(side) != 0) return 1;
    close(side);
    if (renameat(folder, "records.$$$", folder, "records.txt") != 0) return 1;
    fsync(folder);
    close(folder);
  }
  return 0;
}

#ifndef FLOOR_SWEEP_ONLY
int main(void) {
  int top = open(".", O_RDONLY | O_DIRECTORY);
  if (floor_sweep(top) != 0) return 1;
  puts("All Done!");
  return 0;
}
#endif
