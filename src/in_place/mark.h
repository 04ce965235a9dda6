#ifndef KORVANE_IN_PLACE_MARK_H_
#define KORVANE_IN_PLACE_MARK_H_

#include <cstdint>
#include <string>

#include "platform/file_io.h"
#include "wave/wave_header.h"

namespace korvane {

// The mark codec: the only code that writes or reads a mark. A temporary carries a mark naming
// the recording it is made from, at its start while it is written (where the header goes), and
// after its data once whole, behind the recording's own name: the trailer, which stays until
// the result is under that name. Only a file carrying a mark that names its recording is ever
// taken for Korvane's.
//
// Layout (little-endian, kMarkBytes in all, the rest zero):
//    0  8  magic "KRVNmrk2" (not "RIFF": a marked file is never taken for a wave); the marks of
//          Korvane 1.1 and 1.2, "KRVNtemp", are still recognised

//    8  8  the recording's size
//   16  8  its modification time, seconds   } written for a reader of the bytes,
//   24  4  and nanoseconds                   } never compared
//   28  8  a hash of its first and last 64 KiB, eight bytes a step on four lanes (FNV-1a, a byte
//          a step, in the marks of 1.1 and 1.2)
//   36  2  in a trailer, the length of the recording's name that stands just before the mark
inline constexpr uint64_t kMarkBytes = kPcmHeaderBytes;

// What names a recording in a mark: what survives a copy of its folder (`cp -a`, a restore, the
// disk mounted again), unlike its device and inode: its size and a hash of its first and last
// 64 KiB. A copy that keeps no times leaves the recording what it was, so no run compares its
// time.
struct RecordingId {
  uint64_t size;
  int64_t modifiedSeconds;
  long modifiedNanoseconds;
  uint64_t hash;
  uint64_t earlierHash;  // what a mark of Korvane 1.1 or 1.2 holds, where it was computed
  bool earlierHashKnown;
};

// What an identity is taken for: to write a mark, which needs only the hash a mark holds now,
// or to recognise one, which may be a mark an earlier version left.
enum class IdentityFor { kRecognising, kMarking };

// Identifies the recording open as `fd`, described by `info`, or says why it cannot be read.
platform::Done identify(const platform::Readable& file, const platform::FileInfo& info,
                        RecordingId& id, IdentityFor use = IdentityFor::kRecognising);

// The mark naming `source`; `nameLength` is 0 at a temporary's start.
void writeMark(const RecordingId& source, uint16_t nameLength, uint8_t* bytes);

// The one identity rule: whether `bytes` (kMarkBytes of them) are a mark naming the recording
// identified as `source`.
bool isMarkOf(const uint8_t* bytes, const RecordingId& source);

// Whether the file open as `fd` carries, at `offset`, a mark naming `source`.
bool markedAt(int fd, uint64_t offset, const RecordingId& source);

// A claim: what a run makes exclusively at a name it is about to rename a file to, where the
// file system can neither refuse to replace nor link, so that no other run can take the name in
// between; the rename then replaces it. kMarkBytes, magic "KRVNhold", the rest zero: it names
// no recording, and holds nothing of anyone's.
std::string claimBytes();

// Whether the file open as `fd`, described by `info`, is exactly a claim.
bool isClaim(int fd, const platform::FileInfo& info);
// Whether a file of `size` bytes whose first kMarkBytes are `bytes` is exactly a claim.
bool isClaim(const uint8_t* bytes, uint64_t size);

// What a whole result carries after its data: the recording's name, then the mark.
struct Trailer {
  uint64_t resultSize;  // where the trailer begins: the result's own length
  std::string name;     // the recording's name, as written (never obeyed unless bare)
};

// The trailer's bytes for a result of `source` that belongs under `recordingName`.
std::string trailerBytes(const RecordingId& source, const std::string& recordingName);

// Reads the trailer of the file open as `fd`, of `size` bytes, behind a whole PCM result, whose
// mark names `source`, or any recording where `source` is null; false where there is none, or
// where a read failed (its words then go to `whyUnread`, where one is given).
bool readTrailer(int fd, uint64_t size, const RecordingId* source, Trailer& trailer,
                 std::string* whyUnread = nullptr);

// The same for a trailer of any mark, whose bytes go to `mark`: one read of a file answers for
// every recording its mark may name (isMarkOf()).
bool readAnyTrailer(int fd, uint64_t size, Trailer& trailer, uint8_t* mark,
                    std::string* whyUnread = nullptr);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_MARK_H_
