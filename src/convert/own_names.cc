/*
 * Drops from a folder's listing each name that is another listed name's backup or temporary name,
 * unless the matcher accepts it by itself.
 */
#include "convert/own_names.h"

#include <algorithm>
#include <set>

#include "in_place/names.h"

namespace korvane {

void passOverOwnNames(const std::string& mask, platform::NameMatcher matches,
                      std::vector<std::string>& names) {
  std::set<std::string> own;
  for (const std::string& name : names) {
    const Names of = namesOf(name);
    // Skipped where equal to the recording, so no name is dropped merely as its own backup or
    // temporary.
    if (!of.backupIsRecording) own.insert(of.backup);
    if (!of.temporaryIsRecording) own.insert(of.temporary);
  }
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& name) {
                               // A collected name that the matcher accepts stays.
                               return own.count(name) != 0 && !matches(mask, name);
                             }),
              names.end());
}

}  // namespace korvane
