#ifndef KORVANE_PIPELINE_RESAMPLED_OUTPUT_H_
#define KORVANE_PIPELINE_RESAMPLED_OUTPUT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pipeline/worker.h"
#include "resample/resampler.h"

namespace korvane {

// Writes decoded frames to the output at 8000 Hz, one resampler a channel. A stereo recording's
// right channel is resampled on a thread of its own while this one writes the piece before and
// resamples the left channel; that thread makes no system call on the files.
class ResampledOutput {
 public:
  // `design` is the resampler's for the recording's rate; `channels` is 1 or 2; `frames`, how
  // many frames the recording decodes to, bounds the buffers of a short one.
  ResampledOutput(const std::shared_ptr<const ResamplerDesign>& design, int channels,
                  uint64_t frames);
  ResampledOutput(const ResampledOutput&) = delete;
  ResampledOutput& operator=(const ResampledOutput&) = delete;

  // Resamples the next `frames` interleaved frames and appends what they complete to `outFd`;
  // `written` counts the bytes.
  bool write(int outFd, const int16_t* samples, size_t frames, uint64_t& written);

  // Work that either thread may take once its channel of a piece is resampled, rather than wait
  // for the other: `work(context)` returns when none is left. Null for none. Set between calls
  // of write(), never during one.
  void setSideWork(void (*work)(void*), void* context) {
    sideWork_ = work;
    sideContext_ = context;
  }

  // Work for this thread alone, done once per write() as soon as the right channel's thread has
  // its first piece, before this thread's own channel: reading the next input, so that the read
  // takes no time of the other thread's. `work(context)` runs at most once; null for none. Set
  // between calls of write(), never during one.
  void setOwnWork(void (*work)(void*), void* context) {
    ownWork_ = work;
    ownContext_ = context;
  }

  // Appends the rest of the output once the last frame is written.
  bool finish(int outFd, uint64_t& written);

 private:
  // Resamples channel `c` of `frames` frames into the samples of `buffer`; returns the frames
  // made.
  size_t resampleChannel(int c, const int16_t* samples, size_t frames, int buffer);
  // The right channel's task: the piece given, then the side work.
  static void resampleRight(void* output);
  // Runs the own work, if any is left.
  void runOwnWork();
  // Writes what the last piece made, if not yet written.
  bool writePending(int outFd, uint64_t& written);

  const int channels_;
  const size_t piecePlan_;  // frames resampled at a time, at most
  std::unique_ptr<ChannelResampler> resamplers_[2];
  std::vector<float> resampled_[2];
  // Two buffers of interleaved samples, so that one piece is written while the next is made.
  std::vector<int16_t> samples_[2];
  int pending_ = 0;
  size_t pendingFrames_ = 0;

  // The right channel's thread (both channels take about as long, so that it waits for the
  // next piece awake) and the piece it is given, set before each hand-over.
  Worker helper_{true};
  bool helperTried_ = false;
  const int16_t* piece_ = nullptr;
  size_t pieceFrames_ = 0;
  int pieceBuffer_ = 0;
  void (*sideWork_)(void*) = nullptr;
  void* sideContext_ = nullptr;
  void (*ownWork_)(void*) = nullptr;
  void* ownContext_ = nullptr;
};

}  // namespace korvane

#endif  // KORVANE_PIPELINE_RESAMPLED_OUTPUT_H_
