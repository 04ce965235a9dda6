#include "pipeline/resampled_output.h"

#include <algorithm>

#include "pipeline/sample_writer.h"
#include "pipeline/second_thread.h"

namespace korvane {

namespace {

// Frames resampled between two meetings of the two channels' threads: long enough that the
// meeting costs little beside the filtering, and few enough that what they make at 8000 Hz
// (up to eight times as many, from 1 kHz) fits buffers of about 64 K samples a channel.
constexpr size_t kMaxPieceFrames = 131072;
constexpr uint64_t kPieceOutputs = 65536;

size_t pieceFrames(uint32_t rate) {
  const uint64_t frames = kPieceOutputs * rate / kResampledRate;
  return static_cast<size_t>(std::clamp<uint64_t>(frames, 1024, kMaxPieceFrames));
}

}  // namespace

ResampledOutput::ResampledOutput(const std::shared_ptr<const ResamplerDesign>& design, int channels,
                                 uint64_t frames)
    : channels_(channels),
      piecePlan_(static_cast<size_t>(
          std::max<uint64_t>(1, std::min<uint64_t>(pieceFrames(rateOf(*design)), frames)))) {
  for (int c = 0; c < channels; ++c) {
    resamplers_[c] = std::make_unique<ChannelResampler>(design);
    resampled_[c].resize(resamplers_[c]->maxOutput(piecePlan_));
  }
  for (std::vector<int16_t>& samples : samples_) {
    samples.resize(resampled_[0].size() * static_cast<size_t>(channels));
  }
}

size_t ResampledOutput::resampleChannel(int c, const int16_t* samples, size_t frames, int buffer) {
  const size_t channels = static_cast<size_t>(channels_);
  const size_t made = resamplers_[c]->push(samples + c, frames, channels, resampled_[c].data());
  roundToSamples(resampled_[c].data(), made, samples_[buffer].data() + c, channels);
  return made;
}

void ResampledOutput::resampleRight(void* output) {
  ResampledOutput& self = *static_cast<ResampledOutput*>(output);
  self.resampleChannel(1, self.piece_, self.pieceFrames_, self.pieceBuffer_);
  if (self.sideWork_ != nullptr) self.sideWork_(self.sideContext_);
}

bool ResampledOutput::write(int outFd, const int16_t* samples, size_t frames, uint64_t& written) {
  if (secondThreadHelps() && channels_ == 2 && !helperTried_) {
    helperTried_ = true;
    // Without a thread to be had, this one does both channels.
    helper_.start();
  }
  for (size_t done = 0; done < frames;) {
    const size_t count = std::min(piecePlan_, frames - done);
    const int16_t* piece = samples + done * static_cast<size_t>(channels_);
    const int buffer = 1 - pending_;
    size_t made = 0;
    // A helper that a busy machine keeps from its work is given no more: one thread does both
    // channels, as fast as it would alone.
    if (helper_.worthGiving()) {
      piece_ = piece;
      pieceFrames_ = count;
      pieceBuffer_ = buffer;
      helper_.give(resampleRight, this);
      runOwnWork();
      const bool wrote = writePending(outFd, written);
      made = resampleChannel(0, piece, count, buffer);
      if (sideWork_ != nullptr) sideWork_(sideContext_);
      helper_.wait();
      if (!wrote) return false;
    } else {
      runOwnWork();
      if (!writePending(outFd, written)) return false;
      for (int c = 0; c < channels_; ++c) made = resampleChannel(c, piece, count, buffer);
    }
    // Every channel's resampler has taken as many samples, so each has made as many.
    pending_ = buffer;
    pendingFrames_ = made;
    done += count;
  }
  return true;
}

void ResampledOutput::runOwnWork() {
  void (*const work)(void*) = ownWork_;
  ownWork_ = nullptr;
  if (work != nullptr) work(ownContext_);
}

bool ResampledOutput::finish(int outFd, uint64_t& written) {
  const size_t channels = static_cast<size_t>(channels_);
  for (;;) {
    if (!writePending(outFd, written)) return false;
    size_t made = 0;
    for (size_t c = 0; c < channels; ++c) {
      made = resamplers_[c]->finish(resampled_[c].data(), resampled_[c].size());
      roundToSamples(resampled_[c].data(), made, samples_[pending_].data() + c, channels);
    }
    if (made == 0) return true;
    pendingFrames_ = made;
  }
}

bool ResampledOutput::writePending(int outFd, uint64_t& written) {
  const size_t count = pendingFrames_ * static_cast<size_t>(channels_);
  pendingFrames_ = 0;
  if (!writeSamples(outFd, samples_[pending_].data(), count)) return false;
  written += 2 * count;
  return true;
}

}  // namespace korvane
