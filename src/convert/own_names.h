#ifndef KORVANE_CONVERT_OWN_NAMES_H_
#define KORVANE_CONVERT_OWN_NAMES_H_

#include <string>
#include <vector>

#include "platform/directory.h"

namespace korvane {

// Takes out of `names`, the matches of `mask` in one folder, every name that is Korvane's own
// for another of them (its backup or its temporary name) and that `matches` does not match by
// itself: Windows' search matches a name by its 8.3 short form too, so that beside
// 'take.wav_old' its backup 'take.wav_voc' (TAKE~2.WAV) matches "*.wav" as well. Where every
// match is one of `matches` (Linux), nothing is taken out.
void passOverOwnNames(const std::string& mask, platform::NameMatcher matches,
                      std::vector<std::string>& names);

}  // namespace korvane

#endif  // KORVANE_CONVERT_OWN_NAMES_H_
