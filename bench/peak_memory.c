/* Runs a program with standard output to /dev/null and prints its peak
 * resident memory. A small C parent, so that what is counted is the
 * program's own (a forked interpreter would count its own pages). */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) {
    fputs("usage: peak_memory PROGRAM [ARGUMENTS]\n", stderr);
    return 2;
  }
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 1;
  printf("%.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}
