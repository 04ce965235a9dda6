// Prints the processor's model and the vector paths this build chooses on it, so that every
// table of figures says what it was measured with.
//
//   build-bench/bench/vector_paths
#include <cstdio>
#include <fstream>
#include <string>

#include "adpcm/decode_blocks.h"
#include "resample/filter_kernels.h"

using namespace korvane;

int main() {
  std::string model = "unknown processor";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  const char* decoder[] = {"scalar", "SSE2", "AVX2"};
  const char* filter[] = {"portable", "AVX2", "AVX-512"};
  std::printf("processor: %s; decoder: %s; resampler: %s\n", model.c_str(),
              decoder[static_cast<int>(fastestDecoderPath())],
              filter[static_cast<int>(fastestFilterPath())]);
}
