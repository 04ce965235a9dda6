// Feeds one input file through the whole conversion of a file: header reading, the chunk walk
// (RIFF, RF64, chunks before "fmt "), the data's end, the block loop, the decoder (mono and
// stereo, blocks of every size), the resampler at whatever rate the header states (the
// dictionary holds the rates at its limits), the identity check and the replacement; for some
// inputs with a file of the user's at the temporary name, for others repeated to span several
// reads, which the decoding thread then shares. Whatever the bytes, the run must neither
// crash nor lose them: a converted input is kept whole as the backup, a refused one is left whole
// under its own name, and no temporary stays behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"
#include "cli/report.h"
#include "convert/convert_file.h"
#include "pipeline/decode_data.h"
#include "platform/folder.h"

namespace {

std::string scratch;
constexpr size_t kLongInputBytes = 3 * korvane::kReadBytes + 1;

bool sameContent(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string bytes;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  fclose(file);
  return bytes.size() == size && (size == 0 || memcmp(bytes.data(), data, size) == 0);
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/korvane-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) abort();
  scratch = pattern;
  // The conversion's progress would drown libFuzzer's own report.
  if (freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = scratch + "/in.wav";
  const std::string out = scratch + "/in.pcm";
  const std::string backup = scratch + "/in.voc";
  unlink(in.c_str());
  unlink(out.c_str());
  unlink(backup.c_str());
  // For some inputs a file of the user's stands at the temporary name: it must survive
  // untouched, and the input with it.
  const bool temporaryTaken = size > 0 && data[size - 1] % 5 == 0;
  const char kUsers[] = "a raw export of the user's own";
  if (temporaryTaken) {
    FILE* taken = fopen(out.c_str(), "wb");
    if (taken == nullptr || fwrite(kUsers, 1, sizeof kUsers, taken) != sizeof kUsers) abort();
    fclose(taken);
  }
  // For others the bytes follow themselves until the file spans several reads (this build reads
  // 64 KiB at a time), so that blocks are decoded on the second thread while earlier ones are
  // written.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[size - 1] % 5 == 1) {
    while (bytes.size() < kLongInputBytes) bytes.append(reinterpret_cast<const char*>(data), size);
  }
  FILE* file = fopen(in.c_str(), "wb");
  if (file == nullptr) abort();
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) abort();
  fclose(file);
  data = reinterpret_cast<const uint8_t*>(bytes.data());
  size = bytes.size();

  // Kept from input to input, as a run keeps them from recording to recording.
  static korvane::Pipeline pipeline;
  static korvane::ConsoleReport report;
  static korvane::platform::Folder folder;
  static const bool opened = korvane::platform::openFolder(scratch + "/", folder) ==
                             korvane::platform::FolderStatus::kOpened;
  if (!opened) abort();
  const korvane::Outcome outcome = korvane::convertFile(folder, "in.wav", pipeline, report);
  report.finished(outcome);
  const bool converted = outcome.succeeded();
  fflush(stdout);
  if (temporaryTaken) {
    check(!converted, "converted although the temporary name was taken");
    check(sameContent(out, reinterpret_cast<const uint8_t*>(kUsers), sizeof kUsers),
          "the file at the temporary name was changed");
    unlink(out.c_str());
  }
  check(!exists(out), "a temporary is left");
  if (converted) {
    check(sameContent(backup, data, size), "the backup differs from the input");
    struct stat result;
    check(stat(in.c_str(), &result) == 0 && result.st_size >= 46, "the result is missing");
  } else {
    check(sameContent(in, data, size), "a refused input was changed");
    check(!exists(backup), "a refused input has a backup");
  }
  return 0;
}
