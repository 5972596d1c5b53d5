// Runs a program and reports what it cost: the wall time and the peak
// resident memory (max RSS) of the child, from wait4.
//
// usage: runstat INPUT PROGRAM [ARGS...]
// INPUT becomes the child's standard input; its standard output is dropped.
// Prints "<wall seconds> <max RSS in KiB> <exit status> <CPU seconds>", the
// CPU time being user and system time together.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: runstat INPUT PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int in = open(argv[1], O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) < 0) return 1;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  std::printf("%.4f %ld %d %.4f\n", wall, usage.ru_maxrss,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, cpu);
  return 0;
}
