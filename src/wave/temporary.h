#ifndef KORVANE_WAVE_TEMPORARY_H_
#define KORVANE_WAVE_TEMPORARY_H_

#include <string>

namespace korvane {

// The temporary output's life: created only where nothing stands, removed only by the run
// that created it, and removed too if a signal ends the run while it exists. Returns the
// descriptor, or -1 when the name is taken or cannot be created.
int createTemporary(const std::string& path);

// Removes the temporary this run created.
void discardTemporary(const std::string& path);

}  // namespace korvane

#endif  // KORVANE_WAVE_TEMPORARY_H_
