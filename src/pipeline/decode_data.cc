#include "pipeline/decode_data.h"

#include <atomic>
#include <memory>
#include <thread>

#include "adpcm/decode_blocks.h"
#include "adpcm/decoder.h"
#include "pipeline/resampled_output.h"
#include "pipeline/sample_writer.h"
#include "pipeline/second_thread.h"
#include "pipeline/worker.h"
#include "platform/file_io.h"
#include "platform/machine.h"
#include "platform/signals.h"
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
  size_t bytes = 0;
  size_t samples = 0;
  uint64_t blocks = 0;
  int pieces = 0;
  std::atomic<int> nextPiece{0};
  std::atomic<int> piecesDone{0};
  // Read and prepared, so that another thread may take its pieces.
  std::atomic<bool> ready{false};
  unsigned blockSize = 0;
  int channels = 0;
  size_t pieceBlocks = 0;
  bool given = false;  // handed to the worker, which must let go of it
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

void prepareBatch(Batch& batch, unsigned blockSize, int channels) {
  batch.blockSize = blockSize;
  batch.channels = channels;
  batch.pieceBlocks = pieceBlocks(blockSize, channels);
  batch.samples = static_cast<size_t>(pcmDataBytes(batch.bytes, blockSize, channels) / 2);
  batch.blocks = (batch.bytes + blockSize - 1) / blockSize;
  batch.pieces = static_cast<int>((batch.blocks + batch.pieceBlocks - 1) / batch.pieceBlocks);
  batch.nextPiece.store(0);
  batch.piecesDone.store(0);
}

void decodePiece(Batch& batch, int piece, unsigned blockSize, int channels) {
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

// Takes pieces of `batch` until none is left; any thread may, several at once.
void takePieces(Batch& batch) {
  for (;;) {
    const int piece = batch.nextPiece.fetch_add(1);
    if (piece >= batch.pieces) return;
    decodePiece(batch, piece, batch.blockSize, batch.channels);
    batch.piecesDone.fetch_add(1, std::memory_order_release);
  }
}

void decodeBatch(Batch& batch, unsigned blockSize, int channels) {
  prepareBatch(batch, blockSize, channels);
  for (int piece = 0; piece < batch.pieces; ++piece) {
    decodePiece(batch, piece, blockSize, channels);
  }
}

void takePiecesTask(void* batch) {
  takePieces(*static_cast<Batch*>(batch));
}

// Hands `batch` to the worker, which decodes it while this thread reads and writes; unless a
// busy machine keeps the worker from its work, and this thread decodes it alone.
void startDecoding(Worker& worker, Batch& batch, unsigned blockSize, int channels) {
  prepareBatch(batch, blockSize, channels);
  batch.given = worker.worthGiving();
  if (batch.given) worker.give(takePiecesTask, &batch);
}

// Decodes what is left of `batch` on this thread too, and returns once all of it is decoded
// and the worker has let go of it, so that it may be filled again or go out of scope.
void finishDecoding(Worker& worker, Batch& batch) {
  takePieces(batch);
  if (batch.given) worker.wait();
  batch.given = false;
}

// Reads the batch at `offset` into `buffer`; `bytes` is 0 at the end of the input.
bool readBatch(int inFd, uint64_t offset, uint64_t end, size_t readBytes, uint8_t* buffer,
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

// Where the samples go: the temporary, through the resampler when the recording is not at
// 8000 Hz, and the caller's count of the blocks written.
struct Sink {
  int fd;
  ResampledOutput* resampled;
  const BlockProgress& progress;
  uint64_t written;  // sample bytes
};

// Writes the batch's samples and tells the caller how many blocks they came from.
bool writeBatch(Sink& sink, Batch& batch, int channels) {
  if (sink.resampled != nullptr) {
    if (!sink.resampled->write(sink.fd, batch.output, batch.samples / static_cast<size_t>(channels),
                               sink.written)) {
      return false;
    }
  } else {
    if (!writeSamples(sink.fd, batch.output, batch.samples)) return false;
    sink.written += 2 * batch.samples;
  }
  sink.progress.blocksWritten(sink.progress.context, batch.blocks);
  return true;
}

DecodeStatus decodeAlone(DecodeBuffers& buffers, int inFd, uint64_t begin, uint64_t end,
                         unsigned blockSize, int channels, size_t readBytes, Sink& sink) {
  uint64_t offset = begin;
  for (;;) {
    Batch batch;
    batch.input = buffers.input(0);
    batch.output = buffers.output(0);
    bool last = true;
    if (!readBatch(inFd, offset, end, readBytes, buffers.input(0), batch.bytes, last)) {
      return DecodeStatus::kReadFailed;
    }
    if (batch.bytes == 0) return DecodeStatus::kDone;
    decodeBatch(batch, blockSize, channels);
    if (!writeBatch(sink, batch, channels)) return DecodeStatus::kWriteFailed;
    offset += batch.bytes;
    if (last) return DecodeStatus::kDone;
  }
}

// The same steps in the same order as decodeAlone, but batch k + 1 is decoded by the worker
// while batch k is written, and read while batch k is decoded; this thread helps decode once
// it has read.
DecodeStatus decodeOverlapped(Worker& worker, DecodeBuffers& buffers, int inFd, uint64_t begin,
                              uint64_t end, unsigned blockSize, int channels, size_t readBytes,
                              Sink& sink) {
  Batch batches[2];
  for (int i = 0; i < 2; ++i) {
    batches[i].input = buffers.input(i);
    batches[i].output = buffers.output(i);
  }
  bool last = true;
  if (!readBatch(inFd, begin, end, readBytes, buffers.input(0), batches[0].bytes, last)) {
    return DecodeStatus::kReadFailed;
  }
  if (batches[0].bytes == 0) return DecodeStatus::kDone;
  uint64_t offset = begin + batches[0].bytes;
  startDecoding(worker, batches[0], blockSize, channels);
  for (int current = 0;; current = 1 - current) {
    Batch& next = batches[1 - current];
    next.bytes = 0;
    bool readFailed = false;
    if (!last) {
      readFailed = !readBatch(inFd, offset, end, readBytes, next.input, next.bytes, last);
      offset += next.bytes;
    }
    finishDecoding(worker, batches[current]);
    if (next.bytes > 0) startDecoding(worker, next, blockSize, channels);
    const bool wrote = writeBatch(sink, batches[current], channels);
    if (!wrote || readFailed || next.bytes == 0) {
      if (next.bytes > 0) finishDecoding(worker, next);
      if (!wrote) return DecodeStatus::kWriteFailed;
      return readFailed ? DecodeStatus::kReadFailed : DecodeStatus::kDone;
    }
  }
}

// The read of the batch after the one being resampled, done by the thread that owns the
// files while the other resamples its channel.
struct ReadAhead {
  int inFd;
  uint64_t offset;
  uint64_t end;
  size_t readBytes;
  Batch* batch;
  bool last = true;
  bool failed = false;
  bool done = false;
};

void readAheadTask(void* context) {
  ReadAhead& ahead = *static_cast<ReadAhead*>(context);
  Batch& batch = *ahead.batch;
  ahead.done = true;
  ahead.failed = !readBatch(ahead.inFd, ahead.offset, ahead.end, ahead.readBytes, batch.input,
                            batch.bytes, ahead.last);
  if (batch.bytes > 0) {
    prepareBatch(batch, batch.blockSize, batch.channels);
    batch.ready.store(true, std::memory_order_release);
  }
}

// The other channel's thread may find the batch not yet read; its pieces are then left to
// this one.
void takeReadPiecesTask(void* context) {
  Batch& batch = *static_cast<Batch*>(context);
  if (batch.ready.load(std::memory_order_acquire)) takePieces(batch);
}

// Resampled stereo: the channels' two threads resample batch k, and each, its channel done,
// decodes pieces of batch k + 1 instead of waiting for the other; a third thread would only
// take turns with them on two processors. Batch k + 1 is read once the right channel's thread
// has its piece of batch k.
DecodeStatus decodeAheadOfChannels(DecodeBuffers& buffers, int inFd, uint64_t begin, uint64_t end,
                                   unsigned blockSize, int channels, size_t readBytes, Sink& sink) {
  ResampledOutput& resampled = *sink.resampled;
  Batch batches[2];
  for (int i = 0; i < 2; ++i) {
    batches[i].input = buffers.input(i);
    batches[i].output = buffers.output(i);
    batches[i].blockSize = blockSize;
    batches[i].channels = channels;
  }
  bool last = true;
  if (!readBatch(inFd, begin, end, readBytes, buffers.input(0), batches[0].bytes, last)) {
    return DecodeStatus::kReadFailed;
  }
  if (batches[0].bytes == 0) return DecodeStatus::kDone;
  decodeBatch(batches[0], blockSize, channels);
  uint64_t offset = begin + batches[0].bytes;
  for (int current = 0;; current = 1 - current) {
    Batch& next = batches[1 - current];
    next.bytes = 0;
    next.ready.store(false, std::memory_order_relaxed);
    ReadAhead ahead{inFd, offset, end, readBytes, &next};
    ahead.done = last;  // after the last batch there is nothing to read
    if (!last) {
      resampled.setOwnWork(readAheadTask, &ahead);
      resampled.setSideWork(takeReadPiecesTask, &next);
    }
    const bool wrote = writeBatch(sink, batches[current], channels);
    resampled.setOwnWork(nullptr, nullptr);
    resampled.setSideWork(nullptr, nullptr);
    // A batch with no whole frame gives the resampler nothing, and nothing read the next.
    if (!ahead.done) readAheadTask(&ahead);
    last = ahead.last;
    offset += next.bytes;
    if (next.bytes > 0) {
      takePieces(next);
      // A piece the helper took is a few microseconds from done, unless a busy machine took its
      // processor: then the processor is offered to it.
      while (next.piecesDone.load(std::memory_order_acquire) < next.pieces) {
        waitAwakeWhile(
            [&next] { return next.piecesDone.load(std::memory_order_acquire) < next.pieces; });
        std::this_thread::yield();
      }
    }
    if (!wrote || ahead.failed || next.bytes == 0) {
      return !wrote         ? DecodeStatus::kWriteFailed
             : ahead.failed ? DecodeStatus::kReadFailed
                            : DecodeStatus::kDone;
    }
  }
}

}  // namespace

void DecodeBuffers::prepare(int count, size_t readBytes) {
  for (int i = 0; i < count; ++i) {
    // Not initialised: no page is touched before it is asked for. Made even for a recording
    // with no audio, which reads nothing into it.
    if (!input_[i]) {
      input_[i].reset(new Input);
      output_[i].reset(new Output);
    }
    if (readBytes <= prepared_[i]) continue;
    platform::prefault(input(i), readBytes);
    platform::prefault(output(i), 2 * readBytes * sizeof(int16_t));
    prepared_[i] = readBytes;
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

DecodeStatus decodeData(int inFd, uint64_t begin, uint64_t end, unsigned blockSize, int channels,
                        uint32_t rate, int outFd, Pipeline& pipeline, const BlockProgress& progress,
                        uint64_t& written) {
  // Whole blocks a read, so that a block never straddles two reads.
  const size_t readPlan = resamples(rate) && channels == 2 ? kResampledStereoReadBytes : kReadBytes;
  const size_t readBytes = readPlan / blockSize * blockSize;
  std::unique_ptr<ResampledOutput> resampled;
  if (resamples(rate)) {
    const uint64_t frames =
        pcmDataBytes(end - begin, blockSize, channels) / 2 / static_cast<uint64_t>(channels);
    resampled = std::make_unique<ResampledOutput>(pipeline.designs.forRate(rate), channels, frames);
  }
  Sink sink{outFd, resampled.get(), progress, 0};
  DecodeStatus status = DecodeStatus::kDone;
  // A recording that fits one read has nothing to overlap. Batches come every few tens of
  // microseconds unless this thread resamples between them.
  Worker worker(resampled == nullptr);
  if (secondThreadHelps() && resampled && channels == 2 && end - begin > readBytes) {
    pipeline.buffers.prepare(2, readBytes);
    status = decodeAheadOfChannels(pipeline.buffers, inFd, begin, end, blockSize, channels,
                                   readBytes, sink);
  } else if (secondThreadHelps() && end - begin > readBytes && worker.start()) {
    pipeline.buffers.prepare(2, readBytes);
    status = decodeOverlapped(worker, pipeline.buffers, inFd, begin, end, blockSize, channels,
                              readBytes, sink);
  } else {
    pipeline.buffers.prepare(
        1, end - begin < readBytes ? static_cast<size_t>(end - begin) : readBytes);
    status = decodeAlone(pipeline.buffers, inFd, begin, end, blockSize, channels, readBytes, sink);
  }
  if (status == DecodeStatus::kDone && resampled && !resampled->finish(outFd, sink.written)) {
    status = DecodeStatus::kWriteFailed;
  }
  written = sink.written;
  return status;
}

}  // namespace korvane
