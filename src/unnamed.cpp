// Unnamed files: O_TMPFILE, and linkat to name them.
#include "unnamed.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace orvik {

int open_unnamed(const std::string& dir, bool read_too, mode_t mode) {
#if defined(__linux__) && defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  const int access = read_too ? O_RDWR : O_WRONLY;
  int fd;
  do {
    fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | access | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)dir;
  (void)read_too;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

bool unnamed_refused(int error) {
  // EISDIR and EINVAL: a kernel or C library without O_TMPFILE; EOPNOTSUPP:
  // a file system without it.
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

int name_unnamed(int fd, const std::string& path) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  // Through the descriptor itself where the process may (AT_EMPTY_PATH wants
  // CAP_DAC_READ_SEARCH), else through its entry in /proc.
  if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return errno;
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
#else
  (void)fd;
  (void)path;
  return EOPNOTSUPP;
#endif
}

namespace {

// Six letters and digits, different for each try, process and moment.
std::string suffix(int fd, int tries) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long x = static_cast<unsigned long long>(now.tv_nsec) ^
                         static_cast<unsigned long long>(now.tv_sec) << 30 ^
                         static_cast<unsigned long long>(::getpid()) << 20 ^
                         static_cast<unsigned long long>(fd) << 8 ^
                         static_cast<unsigned long long>(tries) * 0x9e3779b9ull;
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(6, 'X');
  for (char& c : s) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    c = kDigits[(x >> 33) % 62];
  }
  return s;
}

}  // namespace

int place_unnamed(int fd, const std::string& dir, const std::string& base,
                  const std::string& target) {
  std::string path;
  int failure = 0;
  for (int tries = 0; tries < 100; ++tries) {
    path = dir;
    path += '.';
    path += base;
    path += '.';
    path += suffix(fd, tries);
    failure = name_unnamed(fd, path);
    if (failure != EEXIST) break;
  }
  if (failure == 0 && ::rename(path.c_str(), target.c_str()) != 0) {
    failure = errno;
    ::unlink(path.c_str());
  }
  return failure;
}

}  // namespace orvik
