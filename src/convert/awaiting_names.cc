/*
 * Finds recordings whose results a killed run left at their temporary names, and puts each result
 * under its recording's name. recordingsAwaitingTheirResults works from the temporaries rather
 * than the recordings: it recovers each recording's name from a temporary's trailer and keeps only
 * those whose observed state shows the result still awaiting that name. finishAwaiting then
 * settles one such recording, or under lookOnly only reports what it would do.
 */
#include "convert/awaiting_names.h"

#include <algorithm>

#include "in_place/names.h"
#include "in_place/observe.h"
#include "in_place/settle.h"

namespace korvane {

std::vector<std::string> recordingsAwaitingTheirResults(const platform::Folder& folder,
                                                        const std::string& mask,
                                                        platform::NameMatcher matches,
                                                        bool lookOnly) {
  // A dry run observes with kLookOnly, so other programs feel no lock.
  const Liveness liveness = lookOnly ? Liveness::kLookOnly : Liveness::kTakeLock;
  std::vector<std::string> temporaries;
  for (const char* kind : {"*.pcm", "*.pcm.tmp"}) {
    platform::listMatches(folder, kind, matches, temporaries);
  }
  // The two kinds are listed one after the other, so sorting is what puts the returned recordings
  // in their temporaries' name order.
  std::sort(temporaries.begin(), temporaries.end());
  std::vector<std::string> recordings;
  for (const std::string& temporary : temporaries) {
    // Only a bare name of this folder, which the pattern matches and whose temporary it is.
    const std::string recording = nameInTrailer(folder, temporary);
    if (recording.empty() || !matches(mask, recording)) continue;
    const Names names = namesOf(recording);
    // The trailer may name a recording whose temporary is some other name; this file is then not
    // that recording's temporary, and it is skipped.
    if (names.temporary != temporary) continue;
    // Only the state decides; no file info is passed in.
    const State state = observe(folder, names, nullptr, liveness).state;
    if (state == State::kAwaitingItsName || state == State::kClaimAtRecording) {
      recordings.push_back(recording);
    }
  }
  return recordings;
}

Outcome finishAwaiting(const platform::Folder& folder, const std::string& recording,
                       ConversionEvents& events, bool lookOnly) {
  const Names names = namesOf(recording);
  const std::string path = folder.prefix + recording;
  events.started(path, folder.prefix + names.temporary);
  // Returning before settle is what keeps a dry run from changing anything.
  if (lookOnly) return ended(Outcome::Kind::kWouldFinish, path, folder.prefix + names.backup);
  const Settled settled = settle(folder, names, nullptr, events);
  if (settled.failure.ended()) return settled.failure;
  // When settle neither failed nor finished, the recording is taken to be in another run's hands,
  // so the result is kBeingConverted.
  return settled.finished
             ? ended(Outcome::Kind::kLeftoverFinished, path, folder.prefix + names.backup)
             : ended(Outcome::Kind::kBeingConverted, path);
}

}  // namespace korvane
