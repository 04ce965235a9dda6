#ifndef KORVANE_CLI_REPORT_H_
#define KORVANE_CLI_REPORT_H_

#include <cstdint>
#include <map>
#include <string>

#include "cli/options.h"
#include "outcome/outcome.h"

namespace korvane {

// What a match's outcome comes to in the run's summary. A check counts the same three ways:
// matches its backup, differs (or could not be read), not converted.
enum class Verdict {
  kConverted,  // its result is under its name
  kRefused,    // left as it was for a reason the user can act on: its message ends in a bell
  kLeftAlone,  // not for Korvane: no wave file, not MS ADPCM, gone since it was listed
};
Verdict verdictOf(Outcome::Kind kind);

struct Tally {
  uint64_t converted = 0;
  uint64_t refused = 0;
  uint64_t leftAlone = 0;
  uint64_t matches() const { return converted + refused + leftAlone; }
};

// The one reporter: it shows each conversion's progress as it goes, gives its outcome the
// console's words and counts the outcomes for the summary.
class ConsoleReport : public ConversionEvents {
 public:
  // A dry run's report says what a run would do; a check's, what each result is.
  // A quiet one prints no dots: a log of long recordings stays readable.
  explicit ConsoleReport(Mode mode = Mode::kConvert, bool quiet = false)
      : mode_(mode), quiet_(quiet) {}
  void started(const std::string& in, const std::string& out) override;
  void leftoverRemoved(const std::string& temporary) override;
  void decoding(uint64_t dataOffset, unsigned blockSize) override;
  void blocksWritten(uint64_t blocks) override;

  // What became of the recording last started.
  void finished(const Outcome& outcome);

  // Each match counted once, by the outcome it was last given.
  Tally tally() const;
  // Counts what another report (a job's, of other folders) counted as well.
  void absorb(const ConsoleReport& job);
  // The closing line, for a run that met at least one match.
  void summary() const;

 private:
  Mode mode_;
  bool quiet_;
  std::string recording_;
  std::map<std::string, Verdict> verdicts_;
  bool decodingBegan_ = false;  // a line of dots is open: what follows goes on it
};

}  // namespace korvane

#endif  // KORVANE_CLI_REPORT_H_
