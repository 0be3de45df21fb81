/* Baseline for the speech benchmark: the same three processes that one tts_speak starts (the
 * search-path probe, the cancel run, the speaking run), started as plainly as C allows. Prints
 * each round's duration in milliseconds, one per line. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static pid_t spawn(char* const argv[], int quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, NULL, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int main(int argc, char** argv) {
  int count = argc > 1 ? atoi(argv[1]) : 50;
  char* which[] = {"which", "spd-say", NULL};
  char* cancel[] = {"spd-say", "-C", NULL};
  char* speak[] = {"spd-say", "-r", "0", "-l", "fa", "--", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",
                   NULL};
  for (int i = 0; i < count; ++i) {
    double begin = now_ms();
    while (waitpid(-1, NULL, WNOHANG) > 0) {
    }
    int status = 0;
    pid_t pid = spawn(which, 1);
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status)) {
      fprintf(stderr, "which failed\n");
      return 1;
    }
    pid = spawn(cancel, 0);
    if (pid > 0) waitpid(pid, &status, 0);
    if (spawn(speak, 1) < 0) {
      fprintf(stderr, "spd-say failed\n");
      return 1;
    }
    printf("%.4f\n", now_ms() - begin);
  }
  while (wait(NULL) > 0) {
  }
  return 0;
}
