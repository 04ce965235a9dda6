#include "wave/temporary.h"

#include "platform/file_io.h"
#include "platform/signals.h"

namespace korvane {

int createTemporary(const std::string& path) {
  platform::holdSignals();
  const int fd = platform::createOutput(path);
  if (fd >= 0) platform::registerTemporary(path);
  platform::releaseSignals();
  return fd;
}

void discardTemporary(const std::string& path) {
  platform::holdSignals();
  platform::removeFile(path);
  platform::forgetTemporary();
  platform::releaseSignals();
}

}  // namespace korvane
