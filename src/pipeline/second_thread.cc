/*
 * A second thread helps only with more than one usable processor.
 */
#include "pipeline/second_thread.h"

#include "platform/machine.h"

namespace korvane {

bool secondThreadHelps() {
  return platform::usableProcessors() > 1;
}

}  // namespace korvane
