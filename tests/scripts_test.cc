// What a script, a scheduler or a log reader sees of a run: the closing line of counts, the exit
// status with and without --strict, "--", the hints for a command line that cannot mean what
// it says, logs that stay valid UTF-8, and the note for a data chunk cut short.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace korvane {
namespace {

using Files = std::map<std::string, std::string>;

// One run as a script sees it. Unlike the console, which is compared with the banner put in front,
// the closing line of counts is compared by itself against run.summary, and the exit status is
// compared too, so every row must state all three.
struct ScriptRow {
  std::string what;
  Files before;
  std::vector<std::string> folders;  // made before the files
  std::vector<std::string> args;
  std::string console;  // after the banner, before the summary
  std::string summary;  // "" where none may be printed
  // Expected status as the rows use it: 1 only when --strict meets a refusal, 2 only when --strict
  // meets a usage error or a folder given alone with its separator, and 0 everywhere else,
  // including unknown options without --strict.
  int exitStatus;
  Files after;
};

// Google Test finds this by argument-dependent lookup and prints a failing row by its name, not by
// dumping the recordings' bytes.
void PrintTo(const ScriptRow& row, std::ostream* os) {
  *os << row.what;
}

// Fixtures are read once here and shared by value across the rows, so every row starts from the
// same bytes.
std::vector<ScriptRow> scriptRows() {
  const std::string shortOne = readFixture("sox_short.wav");
  const std::string converted = expectedOutput("sox_short");
  const std::string notes = "my own notes, not a recording\n";
  const std::string usage =
      "\aUsage: Korvane filename\n\tOutput 16bit 8000Hz linear PCM wave-file\nExample: Korvane "
      "*.wav\n";
  // Lines for a.wav converting cleanly from shortOne. They are reused wherever a row expects that
  // single success.
  const std::string convertedA = convertedLines("a.wav", "a.pcm", shortOne);
  // Exactly one of each outcome: a.wav converts, b.wav is refused because b.voc already holds
  // notes, and c.wav holds no recording and is left alone. This is what yields "1 converted, 1
  // refused, 1 left alone."
  const Files oneOfEach = {
      {"a.wav", shortOne}, {"b.wav", shortOne}, {"b.voc", notes}, {"c.wav", notes}};
  // Only a.wav changes and gains a.voc. The refused and left-alone files, and b.voc, keep their
  // bytes.
  const Files oneOfEachAfter = {{"a.wav", converted},
                                {"a.voc", shortOne},
                                {"b.wav", shortOne},
                                {"b.voc", notes},
                                {"c.wav", notes}};
  // The refusal message ends in a bell (\a), so the expected text must carry it byte for byte.
  const std::string oneOfEachConsole = convertedA + converting("b.wav", "b.pcm") +
                                       "Backup 'b.voc' already exists!\a\n" +
                                       converting("c.wav", "c.pcm") + "No wave file.\n";
  // Five 256-byte blocks; the last one lost in a copy.
  const std::string cut = shortOne.substr(0, shortOne.size() - 256);
  // The hint when the folder is typed with a trailing '/'. The bare-name hint below differs from
  // it only in the separator it suggests.
  const std::string folderHint = "'rec' is a folder: give a pattern such as \"rec/*.wav\".\n";
  // Typed with no separator, the pattern is given the system's own.
#if defined(_WIN32)
  const std::string bareFolderHint = "'rec' is a folder: give a pattern such as \"rec\\*.wav\".\n";
#else
  // On POSIX the system separator is '/', so typing "rec" and typing "rec/" give the same hint.
  const std::string bareFolderHint = folderHint;
#endif
  // In the cut row, shortOne loses its last 256-byte block. Four blocks then remain after the
  // header at 90, which shows four dots. The expected result is pcmHeaderFor(4000) followed by the
  // 4000 bytes that begin at offset 46 of the full conversion. The note about the 256 missing
  // bytes does not make --strict fail. Rows that stop on a usage error or a folder hint expect no
  // summary at all, and so does NoMatchPrintsNoSummary, even under --strict.
  return {
      {"SummaryCountsEachKindOnce",
       oneOfEach,
       {},
       {"*.wav"},
       oneOfEachConsole,
       "1 converted, 1 refused, 1 left alone.\n",
       0,
       oneOfEachAfter},
      {"StrictRefusalExitsOne",
       oneOfEach,
       {},
       {"--strict", "*.wav"},
       oneOfEachConsole,
       "1 converted, 1 refused, 1 left alone.\n",
       1,
       oneOfEachAfter},
      {"StrictAfterThePatternCounts",
       oneOfEach,
       {},
       {"*.wav", "--strict"},
       oneOfEachConsole,
       "1 converted, 1 refused, 1 left alone.\n",
       1,
       oneOfEachAfter},
      {"DryRunSaysWhatARunWouldDoAndChangesNothing",
       oneOfEach,
       {},
       {"--dry-run", "*.wav"},
       converting("a.wav", "a.pcm") + "It would be converted.\n" + converting("b.wav", "b.pcm") +
           "Backup 'b.voc' already exists!\a\n" + converting("c.wav", "c.pcm") + "No wave file.\n",
       "1 would be converted, 1 refused, 1 left alone.\n",
       0,
       oneOfEach},
      {"StrictDryRunThatWouldRefuseExitsOne",
       oneOfEach,
       {},
       {"-n", "--strict", "b.wav"},
       converting("b.wav", "b.pcm") + "Backup 'b.voc' already exists!\a\n",
       "0 would be converted, 1 refused, 0 left alone.\n",
       1,
       oneOfEach},
      {"StrictCleanRunExitsZero",
       {{"a.wav", shortOne}, {"c.wav", notes}},
       {},
       {"--strict", "*.wav"},
       convertedA + converting("c.wav", "c.pcm") + "No wave file.\n",
       "1 converted, 0 refused, 1 left alone.\n",
       0,
       {{"a.wav", converted}, {"a.voc", shortOne}, {"c.wav", notes}}},
      {"StrictUnknownOptionExitsTwo",
       {{"a.wav", shortOne}},
       {},
       {"--strict", "--force", "*.wav"},
       "Unknown option '--force'.\n" + usage,
       "",
       2,
       {{"a.wav", shortOne}}},
      {"StrictNoPatternExitsTwo",
       {{"a.wav", shortOne}},
       {},
       {"--strict"},
       usage,
       "",
       2,
       {{"a.wav", shortOne}}},
      {"StrictHelpExitsZero",
       {},
       {},
       {"--strict", "--help"},
       usage +
           "  -r, --recursive  match the pattern in its folder and in every folder below it\n"
           "  -j, --jobs N     with -r, convert up to N folders at once (0: one a processor)\n"
           "  -q, --quiet      no dots: each recording's lines and every message stay\n"
           "  --strict         exit status 1 if a file was refused or a folder not reached, 2 on a "
           "usage error\n"
           "  -n, --dry-run    say what a run would do, and create, change or remove nothing\n"
           "  --check          say whether each result is still the exact conversion of its "
           "backup\n"
           "  --undo           put back each original whose result is still its exact conversion\n"
           "  --synchronous    let each result reach the disk before it takes the recording's "
           "name\n"
           "  -h, --help       show this help\n"
           "  --version        show the banner and end\n"
           "  --               ends the options: korvane -- -take1.wav\n",
       "",
       0,
       {}},
      {"UnknownOptionWithoutStrictExitsZero",
       {{"a.wav", shortOne}},
       {},
       {"-x", "*.wav"},
       "Unknown option '-x'.\n" + usage,
       "",
       0,
       {{"a.wav", shortOne}}},
      {"DoubleDashEndsTheOptions",
       {{"-take1.wav", shortOne}},
       {},
       {"--", "-take1.wav"},
       convertedLines("-take1.wav", "-take1.pcm", shortOne),
       "1 converted, 0 refused, 0 left alone.\n",
       0,
       {{"-take1.wav", converted}, {"-take1.voc", shortOne}}},
      {"NoMatchPrintsNoSummary",
       {{"a.txt", notes}},
       {},
       {"--strict", "*.wav"},
       "",
       "",
       0,
       {{"a.txt", notes}}},
      {"FolderAloneSaysWhatToType",
       {{"rec/a.wav", shortOne}},
       {"rec"},
       {"rec"},
       bareFolderHint,
       "",
       0,
       {{"rec/a.wav", shortOne}}},
      {"FolderWithSeparatorSaysWhatToType",
       {{"rec/a.wav", shortOne}},
       {"rec"},
       {"--strict", "rec/"},
       folderHint,
       "",
       2,
       {{"rec/a.wav", shortOne}}},
      {"SecondArgumentAfterAQuotedPatternIsNotTheShells",
       {{"a.wav", shortOne}},
       {},
       {"*.wav", "b.wav"},
       "Korvane takes one pattern: '*.wav' is used, and the other arguments are not.\n" +
           convertedA,
       "1 converted, 0 refused, 0 left alone.\n",
       0,
       {{"a.wav", converted}, {"a.voc", shortOne}}},
      {"ExpandedPatternIsToldToQuote",
       {{"a.wav", shortOne}, {"b.wav", notes}},
       {},
       {"a.wav", "b.wav"},
       "Only the first argument, 'a.wav', is used: quote the pattern (korvane \"*.wav\") so that "
       "the shell leaves it to Korvane.\n" +
           convertedA,
       "1 converted, 0 refused, 0 left alone.\n",
       0,
       {{"a.wav", converted}, {"a.voc", shortOne}, {"b.wav", notes}}},
      {"DataCutShortIsConvertedAndSaidSo",
       {{"a.wav", cut}},
       {},
       {"--strict", "a.wav"},
       converting("a.wav", "a.pcm") + curTell(90, 256) + dots(4) +
           " OK.\nThe data ends 256 bytes short of its declared size; what is there was "
           "converted.\n",
       "1 converted, 0 refused, 0 left alone.\n",
       0,
       {{"a.wav", pcmHeaderFor(4000) + converted.substr(46, 4000)}, {"a.voc", cut}}},
  };
}

class Scripts : public testing::TestWithParam<ScriptRow> {};

TEST_P(Scripts, SeeWhatTheRunDid) {
  const ScriptRow& row = GetParam();
  ScratchDir dir;
  for (const std::string& folder : row.folders) std::filesystem::create_directory(dir / folder);
  for (const auto& [name, bytes] : row.before) writeFile(dir / name, bytes);
  // runKorvane runs with the scratch folder as the working directory, which is why the rows'
  // arguments are relative patterns.
  const RunResult run = runKorvane(dir.path(), row.args);
  EXPECT_EQ(run.output, kBanner + row.console);
  EXPECT_EQ(run.summary, row.summary);
  EXPECT_EQ(run.exitStatus, row.exitStatus);
  // The whole folder is compared as a map. Any extra file, such as a leftover temporary or a
  // backup written during a dry run, fails the row, and so does any missing one.
  EXPECT_EQ(dir.files(), row.after);
}

// Each row's what becomes its test name. Google Test requires these names to be unique and made
// only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, Scripts, testing::ValuesIn(scriptRows()),
                         [](const auto& info) { return info.param.what; });

#if !defined(_WIN32)
// Whether `text` is well-formed UTF-8: what grep needs to read a log as text.
bool isUtf8(const std::string& text) {
  // The lead byte sets the sequence length. For example, "é" is C3 A9: C3 falls in C2-DF, giving
  // length 2, and A9 is a continuation byte. A lone FC, or a stray continuation byte, gets length
  // 0 and fails.
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80                 ? 1
                          : c >= 0xC2 && c <= 0xDF ? 2
                          : c >= 0xE0 && c <= 0xEF ? 3
                          : c >= 0xF0 && c <= 0xF4 ? 4
                                                   : 0;
    // A sequence that would run past the end fails here before any byte beyond the text is read.
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      // Every byte after the lead must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Windows hands every name over as UTF-16, so only a POSIX name can hold a Latin-1 byte.
TEST(Scripts, Latin1NameKeepsTheLogValidUtf8) {
  // 0xFC by itself is not valid UTF-8. The name on disk therefore cannot be printed as it is
  // without breaking the log.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "M\xfcller.wav", original);
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  // The summary is checked as well, because it is kept apart from run.output and a log holds both.
  EXPECT_TRUE(isUtf8(run.output + run.summary)) << run.output;
  // The console shows the byte as the text \xfc, while the file keeps its raw one-byte name, as
  // the next check reads it back.
  EXPECT_EQ(run.output, kBanner + convertedLines("M\\xfcller.wav", "M\\xfcller.pcm", original));
  EXPECT_EQ(readFile(dir / "M\xfcller.wav"), expectedOutput("sox_short"));
}

// In a C or Latin-1 locale a terminal reads each byte alone, and the second byte of "ě" (C4 9B)
// is CSI: a name could then paint a forged "... OK." over the real message. There every byte
// from 0x80 up is shown as \xNN; in a UTF-8 locale the character is shown as it is.
TEST(Scripts, NamesAreShownAsTheConsolesCharacterSetReadsThem) {
  // The name holds C4 9B twice, each time followed by CSI-style sequences, so a terminal that read
  // 9B alone would act on them.
  ScratchDir dir;
  const std::string forged = "\xc4\x9b[2K\xc4\x9b[1Afake.wav OK";
  writeFile(dir / (forged + ".wav"), "not a recording");
  const std::string shownAlone = "\\xc4\\x9b[2K\\xc4\\x9b[1Afake.wav OK";
  // One locale per row: under C, every byte from 0x80 up is escaped, while '[', digits and letters
  // stay as they are; under C.UTF-8, "ě" passes whole.
  const struct {
    const char* locale;
    std::string shown;
  } rows[] = {{"LC_ALL=C", shownAlone}, {"LC_ALL=C.UTF-8", forged}};
  // SCOPED_TRACE adds the locale to any failure, so the two runs can be told apart.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.locale);
    // env sets LC_ALL for this one process only. runCommand's output is compared whole, so the
    // expected text ends with the summary line itself.
    const RunResult run = runCommand(dir.path(), {"env", row.locale, KORVANE_BINARY, "*.wav"});
    EXPECT_EQ(run.output, kBanner + converting(row.shown + ".wav", row.shown + ".pcm") +
                              "No wave file.\n0 converted, 0 refused, 1 left alone.\n");
  }
}
#endif

}  // namespace
}  // namespace korvane
