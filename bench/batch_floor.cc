// The least a batch converter must do for each recording of a folder, in name order: read the
// whole input, write a new file of its result's size beside it, then the two renames that put
// the result under the recording's name and keep the input as its backup. Timed as a whole
// process, as korvane is, on a copy of the same folder (docs/performance.md).
//
//   batch_floor SIZES
//
// SIZES lists "name bytes" a line: each recording of the current folder and its result's size.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: batch_floor SIZES\n");
    return 2;
  }
  FILE* sizes = std::fopen(argv[1], "r");
  if (sizes == nullptr) return 1;
  std::vector<char> buffer(256 * 1024);
  char name[4096];
  unsigned long long bytes = 0;
  while (std::fscanf(sizes, "%4095s %llu", name, &bytes) == 2) {
    const std::string in = name;
    const std::string stem = in.substr(0, in.size() - 3);
    const std::string temporary = stem + "pcm";
    const int input = open(in.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) return 1;
    while (read(input, buffer.data(), buffer.size()) > 0) {
    }
    close(input);
    const int output = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (output < 0) return 1;
    for (unsigned long long left = bytes; left > 0;) {
      const size_t part = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
      if (write(output, buffer.data(), part) != static_cast<ssize_t>(part)) return 1;
      left -= part;
    }
    close(output);
    if (rename(in.c_str(), (stem + "voc").c_str()) != 0 ||
        rename(temporary.c_str(), in.c_str()) != 0) {
      return 1;
    }
  }
  std::fclose(sizes);
  return 0;
}
