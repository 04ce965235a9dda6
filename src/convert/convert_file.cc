#include "convert/convert_file.h"

#include "convert/refusals.h"
#include "in_place/names.h"
#include "in_place/place_result.h"
#include "in_place/settle.h"
#include "in_place/temporary.h"
#include "pipeline/decode_data.h"
#include "platform/file_io.h"
#include "platform/names.h"
#include "wave/format_description.h"
#include "wave/wave_header.h"

namespace korvane {

namespace {

constexpr uint64_t kMaxRiffSize = UINT32_MAX;

// Where the input's audio lies.
struct Audio {
  uint64_t begin;
  uint64_t end;
  uint64_t shortBy;  // what the data chunk declares past the end of the file
};

// One conversion's names, as the console shows them, and what it tells as it goes.
struct Job {
  const platform::Folder& folder;
  const Names names;
  Pipeline* pipeline;  // null in a dry run, which decodes nothing
  ConversionEvents& events;
  Durability durability;
  platform::Disk& disk;
  const std::string& inName() const { return names.recording; }
  std::string inPath() const { return folder.prefix + names.recording; }
  std::string outPath() const { return folder.prefix + names.temporary; }
  std::string backupPath() const { return folder.prefix + names.backup; }
};

// A step the system refused, with its reason.
Outcome refused(Outcome::Kind kind, const std::string& file, const std::string& reason) {
  return ended(kind, file, "", reason);
}

// Why the recording's name no longer names the file open here (`info`); kGoOn while it does.
Outcome goneMeanwhile(const Job& job, const platform::FileInfo& info) {
  const platform::Described named = platform::describe(job.folder, job.inName());
  if (named.failure == platform::Failure::kMissing ||
      (named.found() && !platform::sameFile(named.info, info))) {
    return ended(Outcome::Kind::kGoneMeanwhile, job.inPath());
  }
  if (!named.found()) return ended(Outcome::Kind::kOpenFailed, job.inPath(), "", named.reason);
  return Outcome();
}

// Reads and tests the input's headers: why the file is not to be converted, or kGoOn. Whether the
// backup's name is free is as the last observation of the names saw it, a moment ago.
Outcome checkInput(const platform::Readable& in, const Job& job, const platform::FileInfo& info,
                   bool backupFree, WaveHeader& header, Audio& audio) {
  std::string whyUnread;
  HeaderStatus found = readWaveHeaders(in, header, audio.begin, &whyUnread);
  // A "data" header past the size seen at opening means the file grew meanwhile: judged as the
  // file it was.
  if (found == HeaderStatus::kFound && audio.begin > info.size) found = HeaderStatus::kNoWave;
  if (found == HeaderStatus::kFound) {
    audio.end = findDataEnd(header, audio.begin, info.size);
    audio.shortBy = findDataShortfall(header, audio.begin, info.size);
  }
  if (found == HeaderStatus::kReadFailed) {
    return refused(Outcome::Kind::kReadFailed, job.inPath(), whyUnread);
  }
  if (found == HeaderStatus::kNoWave) return ended(Outcome::Kind::kNoWave, job.inPath());
  if (!isMsAdpcm(header)) {
    Outcome outcome = ended(Outcome::Kind::kNotMsAdpcm, job.inPath());
    outcome.holds = describeFormat(header);
    outcome.alreadyConverted = isConvertedFormat(header);
    return outcome;
  }
  // Both would leave no copy of the input: its backup would be itself, or its output would be
  // written over it.
  if (job.names.backupIsRecording) return ended(Outcome::Kind::kOwnBackup, job.inPath());
  if (job.names.temporaryIsRecording) return ended(Outcome::Kind::kOpenFailed, job.outPath());
  // Found before decoding, so that no work is wasted; the link or rename that refuses to
  // replace stays the guarantee.
  if (!backupFree) {
    const Outcome gone = goneMeanwhile(job, info);
    if (gone.ended()) return gone;
    return ended(Outcome::Kind::kBackupExists, job.backupPath());
  }
  if (outputDataBytes(audio.end - audio.begin, header.nBlockAlign, header.nChannels,
                      header.nSamplesPerSec) +
          kPcmRiffSizeOverData >
      kMaxRiffSize) {
    return ended(Outcome::Kind::kTooLarge, job.inPath());
  }
  return Outcome();
}

// Why the temporary name cannot be used, as settling left it; kGoOn when it can.
Outcome temporaryNameRefused(const Job& job, State state) {
  return namesRefused(job.folder, job.names, state);
}

// What the conversion read of the recording: its headers up to the data, then the data as the
// pipeline decoded it. Read again from the open recording, which is its backup once the result is
// in place. A recording read whole before anything else is compared with those very bytes, still
// at hand; a longer one with the hash of what was decoded.
class DecodedContent : public ContentCheck {
 public:
  DecodedContent(const platform::Readable& in, uint64_t end) : in_(in), end_(end) {}
  // What is read goes into it, unless the recording was read whole: nothing to hash then.
  ContentHash* hash() { return held() ? nullptr : &hash_; }
  platform::Done readAgain() const override {
    if (held()) return compareFileRange(in_.fd, 0, end_, in_.start);
    ContentHash again;
    platform::Done read = hashFileRange(in_.fd, 0, end_, again);
    if (read && again.value() != hash_.value()) read.failure = platform::Failure::kOther;
    return read;
  }

 private:
  bool held() const { return end_ <= in_.startSize; }

  const platform::Readable& in_;
  uint64_t end_;
  ContentHash hash_;
};

// Done when the headers read now are the ones the conversion was checked against; a refusal
// with the system's words where they could not be read, with none where they differ.
platform::Done sameHeaders(const platform::Readable& in, const WaveHeader& checked,
                           uint64_t dataOffset) {
  WaveHeader now;
  uint64_t offset = 0;
  platform::Done same;
  const HeaderStatus found = readWaveHeaders(in, now, offset, &same.reason);
  const bool kept = found == HeaderStatus::kFound && offset == dataOffset &&
                    now.wFormatTag == checked.wFormatTag && now.nChannels == checked.nChannels &&
                    now.nSamplesPerSec == checked.nSamplesPerSec &&
                    now.nBlockAlign == checked.nBlockAlign &&
                    now.wBitsPerSample == checked.wBitsPerSample &&
                    now.fmtSize == checked.fmtSize && now.dataSize == checked.dataSize;
  if (!kept) same.failure = platform::Failure::kOther;
  return same;
}

void blocksWritten(void* events, uint64_t blocks) {
  static_cast<ConversionEvents*>(events)->blocksWritten(blocks);
}

// Writes the whole PCM file into `temporary`, leaving it open and marked at its end. On failure
// it is left to its owner, which removes it uncommitted as it goes out of scope, as the caller
// returns.
Outcome writeOutput(const platform::Readable& in, const Job& job, const platform::FileInfo& info,
                    const WaveHeader& header, const Audio& audio, Temporary& temporary,
                    DecodedContent& content) {
  RecordingId source;
  const platform::Done identified = identify(in, info, source, IdentityFor::kMarking);
  if (!identified) return refused(Outcome::Kind::kReadFailed, job.inPath(), identified.reason);
  const platform::Refusal created =
      temporary.create(job.folder, job.names.temporary, source, job.disk);
  if (created.failure != platform::Failure::kNone) {
    if (created.failure == platform::Failure::kTaken) {
      // Taken since it was looked at: another run's temporary, most likely, which may already
      // be this recording's result. Only looked at: the run that made it settles it.
      const Outcome gone = goneMeanwhile(job, info);
      if (gone.ended()) return gone;
      const OpenRecording recording = {in.fd, info};
      const Outcome refused =
          temporaryNameRefused(job, observe(job.folder, job.names, &recording).state);
      return refused.ended() ? refused : ended(Outcome::Kind::kBeingConverted, job.inPath());
    }
    return ended(Outcome::Kind::kOpenFailed, job.outPath(), "", created.reason);
  }
  // Another run that finished this recording after this one looked at the temporary name has
  // freed that name and put its result under the recording's.
  const Outcome gone = goneMeanwhile(job, info);
  if (gone.ended()) return gone;
  // Headers past the start read at once are hashed as they stand now, and read again after: a
  // change since they were checked shows in one or the other. Within it they are the very bytes
  // checked; a change after that start was read shows when the content is read again (of a
  // recording read whole, compared with that start itself).
  if (ContentHash* hash = content.hash()) {
    const platform::Done hashed = hashFileRange(in, 0, audio.begin, *hash);
    if (!hashed) return refused(Outcome::Kind::kReadFailed, job.inPath(), hashed.reason);
  }
  const platform::Done same = sameHeaders(in, header, audio.begin);
  if (!same) {
    return same.reason.empty() ? ended(Outcome::Kind::kChangedMeanwhile, job.inPath())
                               : refused(Outcome::Kind::kReadFailed, job.inPath(), same.reason);
  }
  job.events.decoding(audio.begin, header.nBlockAlign);
  uint64_t written = 0;
  const BlockProgress progress = {blocksWritten, &job.events};
  FileSink sink(temporary.fd());
  std::string whyUnread;
  const DecodeStatus decoded = decodeData(
      in, audio.begin, audio.end, header.nBlockAlign, header.nChannels, header.nSamplesPerSec, sink,
      *job.pipeline, progress, written, content.hash(), &whyUnread);
  if (decoded == DecodeStatus::kReadFailed) {
    return refused(Outcome::Kind::kReadFailed, job.inPath(), whyUnread);
  }
  uint8_t pcm[kPcmHeaderBytes];
  pcmHeader(header, static_cast<uint32_t>(written + kPcmRiffSizeOverData),
            static_cast<uint32_t>(written), pcm);
  const platform::Done completed =
      decoded != DecodeStatus::kDone
          ? platform::Done{}
          : temporary.complete(pcm, written, job.inName(), info,
                               job.durability == Durability::kSynchronous);
  if (decoded != DecodeStatus::kDone || !completed) {
    const std::string& reason = decoded != DecodeStatus::kDone ? sink.failure() : completed.reason;
    return refused(Outcome::Kind::kWriteFailed, job.outPath(), reason);
  }
  return Outcome();
}

Outcome leftoverFinished(const Job& job) {
  return ended(Outcome::Kind::kLeftoverFinished, job.inPath(), job.backupPath());
}

// A killed run's result under the recording's name that still ends in its mark: cut off once
// the recording is closed, as Windows lets no one write a file this run holds open.
struct Converted {
  Outcome outcome;
  bool markToCut = false;
};

Converted convertOpen(int inFd, const Job& job, const platform::FileInfo& info) {
  Outcome outcome = heldElsewhere(job.folder, job.names, inFd);
  if (outcome.ended()) return {outcome};
  // Another run may have put its result in place between this run's open and its lock: the name
  // then names that result, and the file open here is its backup.
  outcome = goneMeanwhile(job, info);
  if (outcome.ended()) return {outcome};
  // What a killed run left is finished or cleared first: its backup link would be taken for a
  // backup, its result for a file that is not MS ADPCM.
  const OpenRecording recording = {inFd, info};
  const Settled settled =
      settle(job.folder, job.names, &recording, job.events, Direction::kForward, job.disk);
  if (settled.failure.ended()) return {settled.failure};
  if (settled.state == State::kResultMarked) return {Outcome(), true};
  if (settled.finished) return {leftoverFinished(job)};
  // Read once, and every read of the conversion that lies within is answered from there; the
  // check once the result is in place reads the recording itself again. A short recording is
  // read whole; of a longer one only the first few KiB, where its headers lie: its blocks are
  // read in batches anyway, and each page of the buffer first touched costs a page fault.
  Pipeline& pipeline = *job.pipeline;
  if (!pipeline.start) pipeline.start.reset(new uint8_t[kStartBytes]);
  const size_t startBytes =
      info.size <= kStartBytes ? static_cast<size_t>(info.size) : kHeadersBytes;
  const platform::Read start = platform::readAt(inFd, pipeline.start.get(), startBytes, 0);
  if (!start) return {refused(Outcome::Kind::kReadFailed, job.inPath(), start.reason)};
  const platform::Readable in(inFd, pipeline.start.get(), start.bytes);
  WaveHeader header;
  Audio audio = {0, 0, 0};
  outcome = checkInput(in, job, info, settled.backupFree, header, audio);
  if (!outcome.ended()) outcome = temporaryNameRefused(job, settled.state);
  if (outcome.ended()) return {outcome};
  Temporary temporary;
  DecodedContent content(in, audio.end);
  outcome = writeOutput(in, job, info, header, audio, temporary, content);
  if (outcome.ended()) return {outcome};
  // A recorder that opened it meanwhile may still add to what was read.
  if (!platform::noOtherWriter(inFd)) {
    return {ended(Outcome::Kind::kStillWritten, job.inPath())};
  }
  outcome = placeResult(job.folder, job.names, temporary, info, content, job.disk);
  if (outcome.ended()) return {outcome};
  outcome = ended(Outcome::Kind::kConverted, job.inPath());
  outcome.dataShortBy = audio.shortBy;
  return {outcome};
}

}  // namespace

Outcome convertFile(const platform::Folder& folder, const std::string& inName, Pipeline& pipeline,
                    ConversionEvents& events, Durability durability, platform::Disk& disk) {
  const Job job = {folder, namesOf(inName), &pipeline, events, durability, disk};
  events.started(job.inPath(), job.outPath());
  if (platform::nameIsAltered(inName)) return ended(Outcome::Kind::kNameAltered, job.inPath());
  platform::Opened opened = platform::openRecording(folder, inName);
  platform::File& input = opened.file;
  const platform::FileInfo& info = opened.info;
  if (!input.valid()) return notOpened(folder, job.names, opened);
  const Converted converted = convertOpen(input.get(), job, info);
  if (!converted.markToCut) return converted.outcome;
  // A killed run's result under the recording's name, still marked: cut once the recording is
  // closed, as Windows lets no one write a file this run holds open.
  input.close();
  const Settled settled = settle(folder, job.names, nullptr, events, Direction::kForward, disk);
  return settled.failure.ended() ? settled.failure : leftoverFinished(job);
}

Outcome previewFile(const platform::Folder& folder, const std::string& inName,
                    ConversionEvents& events) {
  const Job job = {folder, namesOf(inName),     nullptr,
                   events, Durability::kCached, platform::systemDisk()};
  events.started(job.inPath(), job.outPath());
  if (platform::nameIsAltered(inName)) return ended(Outcome::Kind::kNameAltered, job.inPath());
  const platform::Opened opened = platform::openRecording(folder, inName);
  const int inFd = opened.file.get();
  const platform::FileInfo& info = opened.info;
  if (!opened.file.valid()) return notOpened(folder, job.names, opened);
  // A dry run looks and takes nothing that other programs feel: no lock, no lease. So it can
  // tell a live run of Korvane's, not another program's lock or a recorder still writing.
  if (platform::runHolds(inFd)) return ended(Outcome::Kind::kBeingConverted, job.inPath());
  const OpenRecording recording = {inFd, info};
  const Observation seen = observe(folder, job.names, &recording, Liveness::kLookOnly);
  State state = seen.state;
  switch (next(state, Holding::kRecordingOpen)) {
    case Step::kRemoveSecondName:
    case Step::kNameBackup:
    case Step::kCutMark:
    case Step::kCloseRecordingFirst:
    case Step::kNameResult:
      return ended(Outcome::Kind::kWouldFinish, job.inPath(), job.backupPath());
    case Step::kNone:
    case Step::kRefuse:
    case Step::kUnnameResult:  // an undo's alone
    case Step::kNameOriginal:
    case Step::kRemoveResult:
    case Step::kMarkResult:
    case Step::kLinkBackup:  // a run's own result's alone
    case Step::kExchange:
    case Step::kRenameToBackup:
    case Step::kRemoveRecordingName:
    case Step::kExchangeBack:
      break;
    case Step::kRemoveScratch:
      // A leftover that a run removes before it converts the recording anew, told as a run
      // tells it.
      events.leftoverRemoved(job.folder.prefix + job.names.scratch);
      state = State::kClean;
      break;
    case Step::kRemoveTemporary:
    case Step::kRemoveBackupLink:
      events.leftoverRemoved(job.outPath());
      state = State::kClean;
      break;
    case Step::kRemoveBackupClaim:
    case Step::kRemoveTemporaryClaim:
    case Step::kRemoveRecordingClaim:
      // A claim holds nothing; a run removes it without a word.
      state = State::kClean;
      break;
  }
  WaveHeader header;
  Audio audio = {0, 0, 0};
  Outcome outcome = checkInput(inFd, job, info, seen.backupFree, header, audio);
  if (!outcome.ended()) outcome = temporaryNameRefused(job, state);
  return outcome.ended() ? outcome : ended(Outcome::Kind::kWouldConvert, job.inPath());
}

}  // namespace korvane
