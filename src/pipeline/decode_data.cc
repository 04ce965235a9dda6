#include "pipeline/decode_data.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

#include "adpcm/decode_blocks.h"
#include "adpcm/decoder.h"
#include "pipeline/resampled_output.h"
#include "pipeline/sample_writer.h"
#include "pipeline/second_thread.h"
#include "pipeline/worker.h"
#include "platform/file_io.h"
#include "resample/resampler.h"

namespace korvane {

namespace {

static_assert(kReadBytes >= 65535 && kResampledStereoReadBytes >= 65535,
              "a read must hold the largest block");

// One buffer's worth of input: its whole blocks and a last block cut short, if any, decoded
// in pieces that either thread may take.
struct Batch {
  uint8_t* input = nullptr;
  int16_t* output = nullptr;
  size_t bytes = 0;  // read; 0 past the end of the input
  size_t samples = 0;
  uint64_t blocks = 0;
  unsigned blockSize = 0;
  int channels = 0;
  size_t pieceBlocks = 0;
  int pieces = 0;
  std::atomic<int> nextPiece{0};
};

// A piece is a whole number of the widest path's groups (sixteen block channels abreast) of
// about 16 KiB, so that a read holds four pieces or more whatever the block size, and both
// threads find work in it: with a piece per read of large blocks, one thread decoded while the
// other waited.
constexpr size_t kGroupChannels = 16;
constexpr size_t kPieceBytes = 16384;

size_t pieceBlocks(unsigned blockSize, int channels) {
  const size_t group = kGroupChannels / static_cast<size_t>(channels);
  const size_t groups = kPieceBytes / (group * blockSize);
  return group * (groups > 0 ? groups : 1);
}

void prepareBatch(Batch& batch) {
  const unsigned blockSize = batch.blockSize;
  batch.pieceBlocks = pieceBlocks(blockSize, batch.channels);
  batch.samples = static_cast<size_t>(pcmDataBytes(batch.bytes, blockSize, batch.channels) / 2);
  batch.blocks = (batch.bytes + blockSize - 1) / blockSize;
  batch.pieces = static_cast<int>((batch.blocks + batch.pieceBlocks - 1) / batch.pieceBlocks);
  batch.nextPiece.store(0, std::memory_order_relaxed);
}

void decodePiece(Batch& batch, int piece) {
  const unsigned blockSize = batch.blockSize;
  const int channels = batch.channels;
  const size_t whole = batch.bytes / blockSize;
  const size_t first = static_cast<size_t>(piece) * batch.pieceBlocks;
  const size_t last = first + batch.pieceBlocks < whole ? first + batch.pieceBlocks : whole;
  const size_t blockSamples = static_cast<size_t>(blockSampleCount(blockSize, channels));
  if (last > first) {
    decodeBlocks(batch.input + first * blockSize, blockSize, static_cast<int>(last - first),
                 channels, batch.output + first * blockSamples);
  }
  // The last piece also holds a last block cut short.
  if (first + batch.pieceBlocks >= batch.blocks && batch.bytes % blockSize > 0) {
    decodeBlock(batch.input + whole * blockSize, batch.bytes % blockSize, channels,
                batch.output + whole * blockSamples);
  }
}

// Takes pieces of `batch` until none is left; any thread may, both at once.
void takePieces(Batch& batch) {
  for (;;) {
    const int piece = batch.nextPiece.fetch_add(1, std::memory_order_relaxed);
    if (piece >= batch.pieces) return;
    decodePiece(batch, piece);
  }
}

// Where the recording comes from, read by this thread alone, batch after batch.
struct Source {
  const platform::Readable& file;
  uint64_t offset;
  uint64_t end;
  size_t readBytes;
  ContentHash* decoded;  // where given
  bool last = false;     // nothing is left to read
  std::string failure;   // the system's words for a read refused

  // Reads the next batch into `batch`, which is left empty past the end.
  bool read(Batch& batch) {
    batch.bytes = 0;
    if (last) return true;
    const size_t want = end - offset < readBytes ? static_cast<size_t>(end - offset) : readBytes;
    if (want > 0) {
      const platform::Read got = platform::readAt(file, batch.input, want, offset);
      if (!got) {
        failure = got.reason;
        return false;
      }
      batch.bytes = got.bytes;
    }
    if (decoded != nullptr) decoded->add(batch.input, batch.bytes);
    offset += batch.bytes;
    // A recording still being written may end short of its header's length.
    last = batch.bytes < want || offset >= end;
    return true;
  }
};

// Where the samples go: the output, through the resampler when the recording is not at 8000 Hz,
// and the caller's count of the blocks written; written by this thread alone, batch after batch.
struct Sink {
  ByteSink& out;
  ResampledOutput* resampled;
  const BlockProgress& progress;
  uint64_t written = 0;  // sample bytes

  // Writes the decoded `batch`, resampling the channels not left to the other thread; a
  // resampled batch's output is written with the next batch, or by finish().
  bool write(const Batch& batch, bool rightChannelGiven) {
    if (resampled != nullptr) {
      if (!resampled->writeMade(out, written)) return false;
      const size_t frames = batch.samples / static_cast<size_t>(batch.channels);
      resampled->resample(0, batch.output, frames);
      if (batch.channels == 2 && !rightChannelGiven) resampled->resample(1, batch.output, frames);
    } else {
      if (!writeSamples(out, batch.output, batch.samples)) return false;
      written += 2 * batch.samples;
    }
    progress.blocksWritten(progress.context, batch.blocks);
    return true;
  }
};

// The second thread's share of a turn: the right channel of the batch being written, where
// resampled stereo makes that as long as the left, then pieces of the batch being decoded.
struct Share {
  ResampledOutput* rightChannel;  // null when this thread keeps it
  const Batch* writing;
  Batch* decoding;
};

void takeShare(void* context) {
  const Share& share = *static_cast<const Share*>(context);
  if (share.rightChannel != nullptr) {
    const Batch& batch = *share.writing;
    share.rightChannel->resample(1, batch.output, batch.samples / 2);
  }
  takePieces(*share.decoding);
}

}  // namespace

void DecodeBuffers::prepare(int inputs, int outputs) {
  // Not initialised: a page is first touched when the decoding writes it. Made even for a
  // recording with no audio, which reads nothing into them.
  for (int i = 0; i < inputs; ++i) {
    if (!input_[i]) input_[i].reset(new Input);
  }
  for (int i = 0; i < outputs; ++i) {
    if (!output_[i]) output_[i].reset(new Output);
  }
}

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

size_t readBytesFor(unsigned blockSize, int channels, uint32_t rate) {
  const bool resampled = resamples(rate);
  size_t blocks = (resampled && channels == 2 ? kResampledStereoReadBytes : kReadBytes) / blockSize;
  if (resampled) {
    // 64 K outputs, at least 1024 frames, at most 128 K: at 44.1 kHz every read holds as many
    // blocks as it would unresampled.
    const uint64_t outputs = 65536;
    const uint64_t frames = std::clamp<uint64_t>(outputs * rate / kResampledRate, 1024, 131072);
    const uint64_t blockFrames =
        std::max<uint64_t>(1, static_cast<uint64_t>(blockSampleCount(blockSize, channels)) /
                                  static_cast<uint64_t>(channels));
    blocks = std::min(blocks, std::max<size_t>(1, static_cast<size_t>(frames / blockFrames)));
  }
  return blocks * blockSize;
}

DecodeStatus decodeData(const platform::Readable& in, uint64_t begin, uint64_t end,
                        unsigned blockSize, int channels, uint32_t rate, ByteSink& out,
                        Pipeline& pipeline, const BlockProgress& progress, uint64_t& written,
                        ContentHash* decoded, std::string* whyUnread) {
  const size_t readBytes = readBytesFor(blockSize, channels, rate);
  const bool oneRead = end - begin <= readBytes;
  const size_t bufferBytes = oneRead ? static_cast<size_t>(end - begin) : readBytes;
  std::unique_ptr<ResampledOutput> resampled;
  if (resamples(rate)) {
    const size_t frames = static_cast<size_t>(pcmDataBytes(bufferBytes, blockSize, channels) / 2) /
                          static_cast<size_t>(channels);
    resampled = std::make_unique<ResampledOutput>(pipeline.designs.forRate(rate), channels, frames);
  }
  const bool splitChannels = resampled != nullptr && channels == 2;
  // A recording that fits one read has nothing to overlap, and one at 8000 Hz is decoded faster
  // than its samples are written: only resampling gives a second thread enough to do.
  Worker& worker = pipeline.worker;
  const bool shared = pipeline.secondThread && !oneRead && resampled != nullptr &&
                      (worker.running() || worker.start());
  // Alone, this thread writes a batch's samples before it decodes the next into the same
  // buffer, which then stays in its cache.
  const int outputs = shared ? 2 : 1;
  pipeline.buffers.prepare(oneRead ? 1 : 2, outputs);
  Source source{in, begin, end, readBytes, decoded, false, {}};
  Sink sink{out, resampled.get(), progress};
  Batch batches[2];
  for (int i = 0; i < 2; ++i) {
    batches[i].input = pipeline.buffers.input(i);
    batches[i].output = pipeline.buffers.output(i % outputs);
    batches[i].blockSize = blockSize;
    batches[i].channels = channels;
  }

  // Turn k: batch k is decoded, by both threads, while this one reads batch k + 1 and writes
  // batch k - 1. Every file operation stays on this thread.
  DecodeStatus status = DecodeStatus::kDone;
  if (!source.read(batches[0])) status = DecodeStatus::kReadFailed;
  for (int k = 0; status == DecodeStatus::kDone && batches[k].bytes + batches[1 - k].bytes > 0;
       k = 1 - k) {
    Batch& decoding = batches[k];
    Batch& other = batches[1 - k];  // written this turn, then read into
    prepareBatch(decoding);
    const bool writing = other.bytes > 0;
    Share share{splitChannels && writing ? resampled.get() : nullptr, &other, &decoding};
    const bool given = shared && worker.worthGiving();
    if (given) worker.give(takeShare, &share);
    // The input of the batch to write was decoded last turn: the next is read into it, while
    // its samples wait to be written. The other thread reads nothing of it but those.
    const bool read = source.read(other);
    const bool wrote = !writing || sink.write(other, given && share.rightChannel != nullptr);
    takePieces(decoding);
    if (given) worker.wait();
    if (writing && resampled) resampled->made();
    if (!wrote) {
      status = DecodeStatus::kWriteFailed;
    } else if (!read) {
      status = DecodeStatus::kReadFailed;
    }
  }
  if (status == DecodeStatus::kDone && resampled && !resampled->finish(out, sink.written)) {
    status = DecodeStatus::kWriteFailed;
  }
  written = sink.written;
  if (status == DecodeStatus::kReadFailed && whyUnread != nullptr) *whyUnread = source.failure;
  return status;
}

}  // namespace korvane
