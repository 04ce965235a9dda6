#ifndef KORVANE_TESTS_FUZZ_CHECK_H_
#define KORVANE_TESTS_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

// Ends the fuzz run on a broken promise, which libFuzzer then reports with its input.
inline void check(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

#endif  // KORVANE_TESTS_FUZZ_CHECK_H_
