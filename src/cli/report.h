#ifndef KORVANE_CLI_REPORT_H_
#define KORVANE_CLI_REPORT_H_

#include <string>

#include "wave/outcome.h"

namespace korvane {

// The one reporter: it shows each conversion's progress as it goes and gives its outcome the
// console's words.
class ConsoleReport : public ConversionEvents {
 public:
  void started(const std::string& in, const std::string& out) override;
  void leftoverRemoved(const std::string& temporary) override;
  void decoding(uint64_t dataOffset, unsigned blockSize) override;
  void blocksWritten(uint64_t blocks) override;

  // What became of the recording last started.
  void finished(const Outcome& outcome);

 private:
  std::string recording_;
  bool decodingBegan_ = false;  // a line of dots is open: what follows goes on it
};

}  // namespace korvane

#endif  // KORVANE_CLI_REPORT_H_
