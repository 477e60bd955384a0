/* Times one launch of a command for the second-launch benchmark: from just before fork to the end of
 * the process, with the peak resident size of the started program. A small C parent, unlike the Python
 * script, has almost nothing resident that the child would inherit before its exec and count as its
 * own peak. Prints one line: "<wall seconds> <peak bytes> <exit code>".
 *
 *   launch_timer COMMAND [ARGUMENT...]
 */

#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double monotonic_seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: launch_timer COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const double started = monotonic_seconds();
  const pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    execv(argv[1], argv + 1);
    perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) {
    perror("wait4");
    return 2;
  }
  const double ended = monotonic_seconds();
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("%.6f %ld %d\n", ended - started, usage.ru_maxrss * 1024L, code);
  return 0;
}
