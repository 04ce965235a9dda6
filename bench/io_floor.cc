// The least any converter must do for a recording: read the whole input and write a file of
// the output's size, both in 256 KiB calls. compare.sh starts it as a whole process, as it
// starts korvane, and reports korvane's time as a multiple of it.
//
//   io_floor INPUT OUTPUT OUTPUT_BYTES
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: io_floor INPUT OUTPUT OUTPUT_BYTES\n");
    return 2;
  }
  constexpr size_t kCall = 256 * 1024;
  std::vector<char> buffer(kCall);
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  for (;;) {
    const ssize_t got = read(in, buffer.data(), kCall);
    if (got < 0) return 1;
    if (got == 0) break;
  }
  unsigned long long left = strtoull(argv[3], nullptr, 10);
  while (left > 0) {
    const size_t size = left < kCall ? static_cast<size_t>(left) : kCall;
    if (write(out, buffer.data(), size) != static_cast<ssize_t>(size)) return 1;
    left -= size;
  }
  return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
