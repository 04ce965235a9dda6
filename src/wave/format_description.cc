#include "wave/format_description.h"

#include <cstdint>
#include <cstdio>

namespace korvane {

namespace {

// The format tags that recorders, telephony systems and encoders write most, as the WAVE
// format registers them.
const char* formatName(uint16_t tag) {
  switch (tag) {
    case 0x0001:
      return "PCM";
    case 0x0002:
      return "MS ADPCM";
    case 0x0003:
      return "floating-point PCM";
    case 0x0006:
      return "A-law";
    case 0x0007:
      return "mu-law";
    case 0x0011:
      return "IMA ADPCM";
    case 0x0031:
      return "GSM 6.10";
    case 0x0050:
      return "MPEG audio";
    case 0x0055:
      return "MP3";
    case 0x0064:
      return "G.721 ADPCM";
    case 0xFFFE:
      return "extensible-format";
    default:
      return nullptr;
  }
}

}  // namespace

std::string describeFormat(const WaveHeader& header) {
  // Its fields would be whatever bytes follow the chunk.
  if (header.fmtSize < kMinFmtSize) {
    return "a format chunk of " + std::to_string(header.fmtSize) +
           " bytes, too short to name a format";
  }
  std::string text;
  // The sample width tells PCM files apart; an MS ADPCM file comes here only with a width or a
  // layout that Korvane does not decode, so it is given too.
  const uint16_t tag = header.wFormatTag;
  if (tag == 0x0001 || tag == 0x0002 || tag == 0x0003 || tag == 0xFFFE) {
    text = std::to_string(header.wBitsPerSample) + "-bit ";
  }
  if (const char* name = formatName(tag)) {
    text += name;
  } else {
    char number[8];
    std::snprintf(number, sizeof number, "0x%04X", static_cast<unsigned>(tag));
    text += std::string("format ") + number;
  }
  text += ", " + std::to_string(header.nSamplesPerSec) + " Hz, " +
          std::to_string(header.nChannels) + (header.nChannels == 1 ? " channel" : " channels");
  return text;
}

bool isConvertedFormat(const WaveHeader& header) {
  return header.wFormatTag == 0x0001 && header.wBitsPerSample == 16 &&
         header.nSamplesPerSec == kPcmSampleRate;
}

}  // namespace korvane
