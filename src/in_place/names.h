#ifndef KORVANE_IN_PLACE_NAMES_H_
#define KORVANE_IN_PLACE_NAMES_H_

#include <string>

namespace korvane {

// The name the input keeps as a backup: the last three characters of its file name become
// "voc" ('sub/a.wav' gives 'sub/a.voc'); a file name shorter than that gets ".voc" appended.
// The directory part is never touched.
std::string backupName(const std::string& path);

// Every name one conversion touches, in its folder, computed once.
struct Names {
  std::string recording;  // "a.wav": the recording, then its result
  std::string temporary;  // "a.pcm": the result while it is made
  std::string backup;     // "a.voc": the original once the result is in place
  // Where the temporary is made before it takes its name, on a file system that cannot make a
  // file without one; empty where the temporary is made in place.
  std::string scratch;
  // The recording's own name ends as a temporary's does ("x.pcm"): a result under that name,
  // marked at its end, may be another recording's awaiting its name, never to be cut there.
  bool recordingLooksTemporary;
  // Names that would leave no copy of the recording: its backup, or its temporary, would be
  // the recording itself.
  bool backupIsRecording;
  bool temporaryIsRecording;
};

// The names of the recording `recording`: its temporary is its stem with ".pcm" (".pcm.tmp"
// for a recording whose own name that would be).
Names namesOf(const std::string& recording);
// The same with the temporary's name given.
Names namesOf(const std::string& recording, const std::string& temporary);

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_NAMES_H_
