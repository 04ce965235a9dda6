#ifndef KORVANE_PIPELINE_SAMPLE_WRITER_H_
#define KORVANE_PIPELINE_SAMPLE_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

// Where a conversion's bytes go, in order: the result being written, or a comparison with a
// result written before.
class ByteSink {
 public:
  // False where the bytes could not go (a write refused), or need not (a comparison that has
  // already found a difference): the conversion stops.
  virtual bool append(const void* bytes, size_t size) = 0;

 protected:
  ~ByteSink() = default;
};

// Appends to the open file `fd`; a write refused keeps the system's words for why.
class FileSink final : public ByteSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool append(const void* bytes, size_t size) override;
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  std::string failure_;
};

// Appends `count` samples to `out` little-endian, whatever the host's byte order; the samples
// may be reordered in place to do so.
bool writeSamples(ByteSink& out, int16_t* samples, size_t count);

}  // namespace korvane

#endif  // KORVANE_PIPELINE_SAMPLE_WRITER_H_
