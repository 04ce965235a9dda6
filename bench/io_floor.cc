// The least any converter must do for a recording: read the whole input and write a file of
// the output's size, both in 256 KiB calls. compare.sh starts it as a whole process, as it
// starts korvane, and reports korvane's time as a multiple of it.
//
//   io_floor INPUT OUTPUT OUTPUT_BYTES [here|there]
//
// With `here` or `there`, each call's bytes are first written anew (two buffers in turn, as a
// decoder fills them) on this thread or on a second one: the floor of a converter whose
// samples are made on the writing core or handed to it from another.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr size_t kCall = 256 * 1024;

// Makes call n's bytes in buffer n % 2 on its own thread, one call ahead of the writer.
class Maker {
 public:
  explicit Maker(std::vector<char>* buffers) : buffers_(buffers), thread_([this] { run(); }) {}
  ~Maker() {
    wanted_.store(-1);
    thread_.join();
  }
  // Waits until call n's bytes are made, and asks for call n + 1's.
  void take(long n) {
    while (made_.load(std::memory_order_acquire) < n) {
    }
    wanted_.store(n + 1, std::memory_order_release);
  }

 private:
  void run() {
    for (long n = 0;; ++n) {
      long wanted;
      while ((wanted = wanted_.load(std::memory_order_acquire)) >= 0 && wanted < n) {
      }
      if (wanted < 0) return;
      memset(buffers_[n % 2].data(), static_cast<int>(n), kCall);
      made_.store(n, std::memory_order_release);
    }
  }
  std::vector<char>* buffers_;
  std::atomic<long> wanted_{1};
  std::atomic<long> made_{-1};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool here = argc == 5 && strcmp(argv[4], "here") == 0;
  const bool there = argc == 5 && strcmp(argv[4], "there") == 0;
  if (argc != 4 && !here && !there) {
    fprintf(stderr, "usage: io_floor INPUT OUTPUT OUTPUT_BYTES [here|there]\n");
    return 2;
  }
  std::vector<char> buffers[2] = {std::vector<char>(kCall), std::vector<char>(kCall)};
  const int in = open(argv[1], O_RDONLY);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  for (;;) {
    const ssize_t got = read(in, buffers[0].data(), kCall);
    if (got < 0) return 1;
    if (got == 0) break;
  }
  unsigned long long left = strtoull(argv[3], nullptr, 10);
  std::unique_ptr<Maker> maker(there ? new Maker(buffers) : nullptr);
  for (long n = 0; left > 0; ++n) {
    const size_t size = left < kCall ? static_cast<size_t>(left) : kCall;
    char* const bytes = (here || there) ? buffers[n % 2].data() : buffers[0].data();
    if (here) memset(bytes, static_cast<int>(n), kCall);
    if (maker) maker->take(n);
    if (write(out, bytes, size) != static_cast<ssize_t>(size)) return 1;
    left -= size;
  }
  maker.reset();
  return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
