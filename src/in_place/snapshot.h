#ifndef KORVANE_IN_PLACE_SNAPSHOT_H_
#define KORVANE_IN_PLACE_SNAPSHOT_H_

#include <cstdint>
#include <string>

#include "in_place/mark.h"
#include "in_place/names.h"
#include "platform/file_io.h"

namespace korvane {

// Whether a live run holds a file: asked only of the files a run locks (its temporary, its
// scratch file, its claims), never of a recording.
enum class Life { kNotAsked, kHeldElsewhere, kFree };

// What one name held when it was looked at: opened once, each fact of it read once from that
// one open, and the system's words kept where a read failed. A fact not read is left false:
// look() reads only what a state could turn on.
struct NameSeen {
  platform::Opened opened;    // the open file, or why it could not be opened
  platform::FileInfo info{};  // as opened, or described by name where it could not be opened
  bool open = false;          // opened, its bytes read from `opened`
  bool stands = false;        // a file of some kind stands at the name
  bool claim = false;         // exactly a claim
  bool startRead = false;     // its first kMarkBytes, where it has them
  uint8_t start[kMarkBytes] = {};
  bool whole = false;  // a whole result with a trailer behind it, of any mark
  Trailer trailer;
  uint8_t end[kMarkBytes] = {};  // the trailer's mark
  bool identified = false;       // its identity, as a mark would name it
  RecordingId id{};
  Life life = Life::kNotAsked;
  bool stillNamed = true;  // the name still named the same file once its lock was taken
  std::string unread;      // the words of the last read of it that failed
};

// Everything observe() turns on, read before anything is decided: the four names of one
// recording, and the two comparisons of content a copied folder needs.
struct Snapshot {
  Names names;
  bool scratchNamed = false;  // the file system needs a scratch name
  NameSeen recording;  // where the run holds it, as it was when opened, its file the run's own
  bool recordingNamed = false;  // something stands at the recording's name though none opened
  NameSeen backup;
  NameSeen temporary;
  NameSeen scratch;
  bool backupSameBytesAsTemporary = false;  // a copy of one another, not one file
  bool backupSameBytesAsRecording = false;
};

// How look() tells a live run's files: by taking the lock a live run holds (kept with the
// snapshot), or, for a dry run, by a look that takes no lock.
enum class Liveness { kTakeLock, kLookOnly };

// The recording a run has open and locked, as it was when opened.
struct OpenRecording {
  int fd;
  const platform::FileInfo& info;
};

// Reads what stands at the names of `names` in `folder` and changes nothing; with `recording`
// open, beside it, with `recording` null, by name. The locks it takes go with the snapshot.
Snapshot look(const platform::Folder& folder, const Names& names, const OpenRecording* recording,
              Liveness liveness);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_SNAPSHOT_H_
