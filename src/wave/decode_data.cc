#include "wave/decode_data.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "adpcm/decode_blocks.h"
#include "adpcm/decoder.h"
#include "console/texts.h"
#include "platform/file_io.h"
#include "platform/signals.h"
#include "resample/resampler.h"
#include "wave/resampled_output.h"
#include "wave/sample_writer.h"
#include "wave/second_thread.h"

namespace korvane {

namespace {

// Many blocks a read and a write, so that a long recording costs few system calls. An output
// buffer holds what a full input buffer decodes to whatever the block size and channels: a
// block of n bytes gives at most 2 × n samples. Two of each, so that one buffer is decoded
// while the other is read and written.
constexpr size_t kInputBytes = 256 * 1024;
constexpr size_t kOutputSamples = 2 * kInputBytes;

static_assert(kInputBytes >= 65535, "a read must hold the largest block");

uint8_t inputBuffers[2][kInputBytes];
int16_t outputBuffers[2][kOutputSamples];

void printDots(uint64_t count) {
  constexpr uint64_t kChunk = sizeof text::kDots - 1;
  for (; count > kChunk; count -= kChunk) fwrite(text::kDots, 1, kChunk, stdout);
  fwrite(text::kDots, 1, count, stdout);
}

// One buffer's worth of input: its whole blocks and a last block cut short, if any, decoded
// in pieces that either thread may take.
struct Chunk {
  uint8_t* input = nullptr;
  int16_t* output = nullptr;
  size_t bytes = 0;
  size_t samples = 0;
  uint64_t blocks = 0;
  int pieces = 0;
  std::atomic<int> nextPiece{0};
  std::atomic<int> piecesDone{0};
};

// Blocks a piece: a whole number of the widest path's groups, and few enough that both
// threads find work in one buffer.
constexpr size_t kPieceBlocks = 64;

void prepareChunk(Chunk& chunk, unsigned blockSize, int channels) {
  chunk.samples = static_cast<size_t>(pcmDataBytes(chunk.bytes, blockSize, channels) / 2);
  chunk.blocks = (chunk.bytes + blockSize - 1) / blockSize;
  chunk.pieces = static_cast<int>((chunk.blocks + kPieceBlocks - 1) / kPieceBlocks);
  chunk.nextPiece.store(0);
  chunk.piecesDone.store(0);
}

void decodePiece(Chunk& chunk, int piece, unsigned blockSize, int channels) {
  const size_t whole = chunk.bytes / blockSize;
  const size_t first = static_cast<size_t>(piece) * kPieceBlocks;
  const size_t last = first + kPieceBlocks < whole ? first + kPieceBlocks : whole;
  const size_t blockSamples = static_cast<size_t>(blockSampleCount(blockSize, channels));
  if (last > first) {
    decodeBlocks(chunk.input + first * blockSize, blockSize, static_cast<int>(last - first),
                 channels, chunk.output + first * blockSamples);
  }
  // The last piece also holds a last block cut short.
  if (first + kPieceBlocks >= chunk.blocks && chunk.bytes % blockSize > 0) {
    decodeBlock(chunk.input + whole * blockSize, chunk.bytes % blockSize, channels,
                chunk.output + whole * blockSamples);
  }
}

void decodeChunk(Chunk& chunk, unsigned blockSize, int channels) {
  prepareChunk(chunk, blockSize, channels);
  for (int piece = 0; piece < chunk.pieces; ++piece) {
    decodePiece(chunk, piece, blockSize, channels);
  }
}

// A second thread that decodes one chunk at a time while this one reads and writes, and that
// this one helps once it has nothing else to do. It makes no system call on the files: every
// read, write and rename stays on the main thread.
class Decoder {
 public:
  Decoder(unsigned blockSize, int channels) : blockSize_(blockSize), channels_(channels) {}

  // False when no thread could be had; the caller then decodes by itself.
  bool start() {
    // The worker must never run the signal cleanup: it starts with those signals held.
    platform::holdSignals();
    bool started = true;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      started = false;
    }
    platform::releaseSignals();
    return started;
  }

  void submit(Chunk* chunk) {
    prepareChunk(*chunk, blockSize_, channels_);
    std::lock_guard<std::mutex> lock(mutex_);
    chunk_ = chunk;
    changed_.notify_all();
  }

  // Decodes what is left of `chunk` and returns once all of it is decoded and the worker has
  // let go of it, so that it may be filled again or go out of scope.
  void finish(Chunk& chunk) {
    help(chunk);
    std::unique_lock<std::mutex> lock(mutex_);
    // Not yet taken by the worker: there is nothing left for it to do.
    if (chunk_ == &chunk) chunk_ = nullptr;
    changed_.wait(lock, [this, &chunk] {
      return chunk.piecesDone.load() == chunk.pieces && working_ != &chunk;
    });
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }

 private:
  void help(Chunk& chunk) {
    for (;;) {
      const int piece = chunk.nextPiece.fetch_add(1);
      if (piece >= chunk.pieces) return;
      decodePiece(chunk, piece, blockSize_, channels_);
      if (chunk.piecesDone.fetch_add(1) + 1 == chunk.pieces) {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
      }
    }
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return chunk_ != nullptr || quit_; });
      if (chunk_ == nullptr) return;
      working_ = chunk_;
      chunk_ = nullptr;
      lock.unlock();
      help(*working_);
      lock.lock();
      working_ = nullptr;
      changed_.notify_all();
    }
  }

  const unsigned blockSize_;
  const int channels_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Chunk* chunk_ = nullptr;    // submitted, not yet taken by the worker
  Chunk* working_ = nullptr;  // the worker is taking pieces of it
  bool quit_ = false;
};

// Reads the chunk at `offset` into `buffer`; `bytes` is 0 at the end of the input.
bool readChunk(int inFd, uint64_t offset, uint64_t end, size_t readBytes, uint8_t* buffer,
               size_t& bytes, bool& last) {
  const size_t want = end - offset < readBytes ? static_cast<size_t>(end - offset) : readBytes;
  bytes = 0;
  last = true;
  if (want == 0) return true;
  const long got = platform::readAt(inFd, buffer, want, offset);
  if (got < 0) return false;
  bytes = static_cast<size_t>(got);
  last = bytes < want || offset + bytes >= end;
  return true;
}

// Writes the chunk's samples as decoded, or through `resampled` when the recording is not at
// 8000 Hz.
bool writeChunk(int outFd, Chunk& chunk, int channels, ResampledOutput* resampled,
                uint64_t& written) {
  if (resampled != nullptr) {
    if (!resampled->write(outFd, chunk.output, chunk.samples / static_cast<size_t>(channels),
                          written)) {
      return false;
    }
  } else {
    if (!writeSamples(outFd, chunk.output, chunk.samples)) return false;
    written += 2 * chunk.samples;
  }
  printDots(chunk.blocks);
  return true;
}

DecodeStatus decodeAlone(int inFd, uint64_t begin, uint64_t end, unsigned blockSize, int channels,
                         size_t readBytes, int outFd, ResampledOutput* resampled,
                         uint64_t& written) {
  uint64_t offset = begin;
  for (;;) {
    Chunk chunk;
    chunk.input = inputBuffers[0];
    chunk.output = outputBuffers[0];
    bool last = true;
    if (!readChunk(inFd, offset, end, readBytes, inputBuffers[0], chunk.bytes, last)) {
      return DecodeStatus::kReadFailed;
    }
    if (chunk.bytes == 0) return DecodeStatus::kDone;
    decodeChunk(chunk, blockSize, channels);
    if (!writeChunk(outFd, chunk, channels, resampled, written)) return DecodeStatus::kWriteFailed;
    offset += chunk.bytes;
    if (last) return DecodeStatus::kDone;
  }
}

// The same steps in the same order as decodeAlone, but chunk k + 1 is decoded while chunk k is
// written, and read while chunk k is decoded.
DecodeStatus decodeOverlapped(Decoder& decoder, int inFd, uint64_t begin, uint64_t end,
                              size_t readBytes, int channels, int outFd, ResampledOutput* resampled,
                              uint64_t& written) {
  Chunk chunks[2];
  for (int i = 0; i < 2; ++i) {
    chunks[i].input = inputBuffers[i];
    chunks[i].output = outputBuffers[i];
  }
  bool last = true;
  if (!readChunk(inFd, begin, end, readBytes, inputBuffers[0], chunks[0].bytes, last)) {
    return DecodeStatus::kReadFailed;
  }
  if (chunks[0].bytes == 0) return DecodeStatus::kDone;
  uint64_t offset = begin + chunks[0].bytes;
  decoder.submit(&chunks[0]);
  for (int current = 0;; current = 1 - current) {
    Chunk& next = chunks[1 - current];
    next.bytes = 0;
    bool readFailed = false;
    if (!last) {
      readFailed = !readChunk(inFd, offset, end, readBytes, next.input, next.bytes, last);
      offset += next.bytes;
    }
    decoder.finish(chunks[current]);
    if (next.bytes > 0) decoder.submit(&next);
    const bool wrote = writeChunk(outFd, chunks[current], channels, resampled, written);
    if (!wrote || readFailed || next.bytes == 0) {
      if (next.bytes > 0) decoder.finish(next);
      if (!wrote) return DecodeStatus::kWriteFailed;
      return readFailed ? DecodeStatus::kReadFailed : DecodeStatus::kDone;
    }
  }
}

}  // namespace

uint64_t pcmDataBytes(uint64_t dataBytes, unsigned blockSize, int channels) {
  const uint64_t whole = dataBytes / blockSize;
  const uint64_t rest = dataBytes % blockSize;
  return 2 * (whole * static_cast<uint64_t>(blockSampleCount(blockSize, channels)) +
              static_cast<uint64_t>(blockSampleCount(rest, channels)));
}

uint64_t outputDataBytes(uint64_t dataBytes, unsigned blockSize, int channels, uint32_t rate) {
  const uint64_t bytes = pcmDataBytes(dataBytes, blockSize, channels);
  if (!resamples(rate)) return bytes;
  const uint64_t frameBytes = 2 * static_cast<uint64_t>(channels);
  return resampledFrames(bytes / frameBytes, rate) * frameBytes;
}

DecodeStatus decodeData(int inFd, uint64_t begin, uint64_t end, unsigned blockSize, int channels,
                        uint32_t rate, int outFd, uint64_t& written) {
  // Whole blocks a read, so that a block never straddles two reads.
  const size_t readBytes = kInputBytes / blockSize * blockSize;
  written = 0;
  std::unique_ptr<ResampledOutput> resampled;
  if (resamples(rate)) {
    const uint64_t frames =
        pcmDataBytes(end - begin, blockSize, channels) / 2 / static_cast<uint64_t>(channels);
    resampled = std::make_unique<ResampledOutput>(rate, channels, frames);
  }
  DecodeStatus status = DecodeStatus::kDone;
  // A recording that fits one read has nothing to overlap.
  Decoder decoder(blockSize, channels);
  if (kSecondThread && end - begin > readBytes && decoder.start()) {
    status = decodeOverlapped(decoder, inFd, begin, end, readBytes, channels, outFd,
                              resampled.get(), written);
    decoder.stop();
  } else {
    status = decodeAlone(inFd, begin, end, blockSize, channels, readBytes, outFd, resampled.get(),
                         written);
  }
  if (status == DecodeStatus::kDone && resampled && !resampled->finish(outFd, written)) {
    return DecodeStatus::kWriteFailed;
  }
  return status;
}

}  // namespace korvane
