#include "pipeline/second_thread.h"

#include "platform/machine.h"

namespace korvane {

bool secondThreadHelps() {
  // Asked once: a process's affinity does not change under it in practice.
  static const bool helps = kSecondThread && platform::usableProcessors() > 1;
  return helps;
}

}  // namespace korvane
