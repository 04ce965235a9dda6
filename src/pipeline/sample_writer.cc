/*
 * Sends bytes to a file sink and 16-bit samples to any sink, keeping the system's reason for a
 * refused write.
 */
#include "pipeline/sample_writer.h"

#include "platform/file_io.h"

namespace korvane {

bool FileSink::append(const void* bytes, size_t size) {
  const platform::Done written = platform::writeAll(fd_, bytes, size);
  if (!written) failure_ = written.reason;
  return static_cast<bool>(written);
}

bool writeSamples(ByteSink& out, int16_t* samples, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = static_cast<uint16_t>(samples[i]);
    samples[i] = static_cast<int16_t>(static_cast<uint16_t>(v >> 8 | v << 8));
  }
#endif
  // Zero samples reach no sink.
  return count == 0 || out.append(samples, 2 * count);
}

}  // namespace korvane
