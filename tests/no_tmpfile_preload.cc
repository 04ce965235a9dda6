// Loaded into korvane with LD_PRELOAD: every open that asks for O_TMPFILE fails as it does on a
// file system without it (exFAT, FUSE, NFS), so that the tests take the path Korvane takes there.
// The 64-bit-offset name is the one a 32-bit build calls; both are given.
#undef _FILE_OFFSET_BITS
#undef _TIME_BITS
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

int refuseTemporaryFiles(const char* real, int dir, const char* path, int flags, va_list rest) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(rest, mode_t) : 0;
  const auto next = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, real));
  return next(dir, path, flags, mode);
}

}  // namespace

extern "C" int openat(int dir, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = refuseTemporaryFiles("openat", dir, path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = refuseTemporaryFiles("openat64", dir, path, flags, rest);
  va_end(rest);
  return fd;
}
