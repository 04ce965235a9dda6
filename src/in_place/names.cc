/*
 * Derives every name one conversion touches from the recording's path and flags the names that
 * would collide with the recording. The one-argument namesOf picks the temporary's name and hands
 * it to the two-argument one, which fills in the backup, the scratch name and the collision flags.
 */
#include "in_place/names.h"

#include "platform/file_io.h"
#include "platform/names.h"

namespace korvane {

std::string backupName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Only the file name's own length counts: "sub/ab" gives "sub/ab.voc", while "sub/a.wav" gives
  // "sub/a.voc".
  if (path.size() - nameStart < 3) return path + ".voc";
  return path.substr(0, path.size() - 3) + "voc";
}

Names namesOf(const std::string& recording) {
  // "a.wav" gives the stem "a" and the temporary "a.pcm". For a recording already named "a.pcm",
  // the temporary would be the recording itself, so it becomes "a.pcm.tmp".
  const size_t dot = recording.rfind('.');
  const std::string stem = dot == std::string::npos ? recording : recording.substr(0, dot);
  const std::string temporary = stem + ".pcm";
  return namesOf(recording,
                 platform::sameName(temporary, recording) ? stem + ".pcm.tmp" : temporary);
}

Names namesOf(const std::string& recording, const std::string& temporary) {
  constexpr char kTemporaryExtension[] = ".pcm";
  constexpr size_t kLength = sizeof kTemporaryExtension - 1;
  Names names;
  names.recording = recording;
  names.temporary = temporary;
  names.backup = backupName(recording);
  names.scratch = platform::scratchName(temporary);
  // The name must be longer than ".pcm", so a name that is exactly ".pcm" is not flagged. The
  // comparison follows platform::sameName, not a plain byte match.
  names.recordingLooksTemporary =
      recording.size() > kLength &&
      platform::sameName(recording.substr(recording.size() - kLength), kTemporaryExtension);
  names.backupIsRecording = platform::sameName(names.backup, recording);
  names.temporaryIsRecording = platform::sameName(temporary, recording);
  return names;
}

}  // namespace korvane
