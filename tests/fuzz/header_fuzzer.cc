// The header parser over bytes in memory, thousands of inputs a second: the chunk walk (RIFF,
// RF64 with its ds64, chunks before "fmt ", sizes up to 4 GiB), the data's end, the format's
// description, and the header Korvane writes for what it would convert, which it must then
// know again as its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "adpcm/decoder.h"
#include "check.h"
#include "pipeline/decode_data.h"
#include "wave/format_description.h"
#include "wave/wave_header.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WaveHeader header;
  uint64_t dataOffset = 0;
  const HeaderStatus status = parseWaveHeaders(data, size, header, dataOffset);
  check(status != HeaderStatus::kReadFailed, "bytes in memory cannot fail to be read");
  if (status != HeaderStatus::kFound) return 0;
  check(dataOffset >= 20 && dataOffset <= size, "the data begins after its chunk header, inside");
  const uint64_t end = findDataEnd(header, dataOffset, size);
  check(end >= dataOffset && end <= size, "the data ends inside the input");
  check(!describeFormat(header).empty(), "every format has a description");
  if (!isMsAdpcm(header)) return 0;

  // What a conversion would write: its header must be one Korvane knows as a whole result, of
  // 16-bit PCM at 8000 Hz with the recording's channels.
  const uint64_t bytes = outputDataBytes(end - dataOffset, header.nBlockAlign, header.nChannels,
                                         header.nSamplesPerSec);
  if (bytes > 0xFFFFFFFFu - kPcmHeaderBytes) return 0;
  const uint32_t dataBytes = static_cast<uint32_t>(bytes);
  uint8_t result[kPcmHeaderBytes];
  pcmHeader(header, dataBytes + static_cast<uint32_t>(kPcmHeaderBytes) - 8, dataBytes, result);
  check(isWholePcmResult(result, kPcmHeaderBytes + uint64_t{dataBytes}),
        "Korvane knows its own header");
  WaveHeader written;
  uint64_t writtenOffset = 0;
  check(parseWaveHeaders(result, sizeof result, written, writtenOffset) == HeaderStatus::kFound,
        "its own header parses");
  check(writtenOffset == kPcmHeaderBytes && written.dataSize == dataBytes &&
            written.nChannels == header.nChannels && isConvertedFormat(written) &&
            !isMsAdpcm(written),
        "its own header reads back as converted, with the recording's channels");
  return 0;
}
