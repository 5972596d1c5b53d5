// Files made without a name and named only once they are complete (Linux's
// O_TMPFILE): no half-written file is ever seen under any name, and none is
// left behind however the process ends, SIGKILL included. Where the file
// system takes no such file, callers fall back on a named one.
#pragma once

#include <sys/types.h>

#include <string>

namespace orvik {

// An unnamed file in the directory `dir` (empty: the current one), open for
// writing, and for reading too when `read_too`, with the permissions `mode`
// (less the umask). Returns the descriptor, or -1 with errno set.
int open_unnamed(const std::string& dir, bool read_too, mode_t mode);

// Whether that errno of open_unnamed means that the file system (or the
// system) takes no unnamed files, as opposed to a directory that cannot take
// any file at all.
bool unnamed_refused(int error);

// Gives the unnamed file `fd` the name `path`, which must not exist yet.
// Returns 0, or the errno of the failure.
int name_unnamed(int fd, const std::string& path);

// Puts the unnamed file `fd` in place of `target` (in the directory `dir`,
// "" or ending in "/", as `base`): a name of its own beside the target
// first, ".BASE.XXXXXX", then the rename, which replaces the target at once.
// The caller holds off signals meanwhile. Returns 0, or the errno of the
// failure (nothing is left behind then).
int place_unnamed(int fd, const std::string& dir, const std::string& base,
                  const std::string& target);

}  // namespace orvik
