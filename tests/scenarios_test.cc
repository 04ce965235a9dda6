// Whole runs of the built korvane, one row a scenario: the files laid out, the arguments, and
// then exactly what the console shows and exactly which files there are, with what in them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace korvane {
namespace {

using Files = std::map<std::string, std::string>;

struct Scenario {
  std::string what;
  Files before;
  std::vector<std::string> folders;  // made before the files
  std::vector<std::string> args;
  std::string console;  // after the banner
  Files after;
};

void PrintTo(const Scenario& row, std::ostream* os) {
  *os << row.what;
}

std::vector<Scenario> scenarios() {
  const std::string speech = readFixture("sox_speech.wav");
  const std::string shortOne = readFixture("sox_short.wav");
  const std::string stereo = readFixture("sox_stereo.wav");
  const std::string converted = expectedOutput("sox_short");
  const std::string empty = makeWave(WaveLayout{});
  const std::string usersExport = "a raw export of my own";
  const std::string earlier = "an earlier recording";
  const std::string latin = "Chor\xc3\xa4le \xc3\xa9t\xc3\xa9";  // Choräle été
  const std::string usage =
      "\aUsage: Korvane filename\n\tOutput 16bit 8000Hz linear PCM wave-file\nExample: Korvane "
      "*.wav\n";
  const std::string help =
      usage +
      "  -r, --recursive  match the pattern in its folder and in every folder below it\n"
      "  -j, --jobs N     with -r, convert up to N folders at once (0: one a processor)\n"
      "  -q, --quiet      no dots: each recording's lines and every message stay\n"
      "  --strict         exit status 1 if a file was refused or a folder not reached, 2 on a "
      "usage error\n"
      "  -n, --dry-run    say what a run would do, and create, change or remove nothing\n"
      "  --check          say whether each result is still the exact conversion of its backup\n"
      "  --undo           put back each original whose result is still its exact conversion\n"
      "  --synchronous    let each result reach the disk before it takes the recording's name\n"
      "  -h, --help       show this help\n"
      "  --version        show the banner and end\n"
      "  --               ends the options: korvane -- -take1.wav\n";
  const std::string cjk = "\xe5\xbd\x95\xe9\x9f\xb3 \xe4\xb8\xad\xe6\x96\x87";  // 录音 中文
  const std::string lodz =
      "\xc5\x82\xc3\xb3"
      "d\xc5\xba";  // łódź
  const std::string lodzLookAlike =
      "l\xc3\xb3"
      "dz";  // lódz
  std::vector<Scenario> rows = {
      {"NoArgumentPrintsUsage", {{"a.wav", shortOne}}, {}, {}, usage, {{"a.wav", shortOne}}},
      {"TypicalFileIsConvertedAndKept",
       {{"sub/a.wav", speech}},
       {"sub"},
       {"sub/*.wav"},
       converting("sub/a.wav", "sub/a.pcm") + "curTell=90, blockSize=256\n" + dots(38) + " OK.\n",
       {{"sub/a.wav", expectedOutput("sox_speech")}, {"sub/a.voc", speech}}},
      {"EmptyDataGivesAHeaderOnly",
       {{"a.wav", empty}},
       {},
       {"a.wav"},
       converting("a.wav", "a.pcm") + curTell(78, 256) + " OK.\n",
       {{"a.wav", pcmHeaderFor(0)}, {"a.voc", empty}}},
      {"CutFileAfterAGoodOneIsJudgedByItself",
       {{"a.wav", shortOne}, {"b.wav", shortOne.substr(0, 30)}},
       {},
       {"*.wav"},
       convertedLines("a.wav", "a.pcm", shortOne) + converting("b.wav", "b.pcm") +
           "No wave file.\n",
       {{"a.wav", converted}, {"a.voc", shortOne}, {"b.wav", shortOne.substr(0, 30)}}},
      {"BackupNameTakenKeepsInput",
       {{"a.wav", shortOne}, {"a.voc", earlier}},
       {},
       {"a.wav"},
       converting("a.wav", "a.pcm") + "Backup 'a.voc' already exists!\a\n",
       {{"a.wav", shortOne}, {"a.voc", earlier}}},
      {"NameEndingInVocIsItsOwnBackup",
       {{"take.voc", shortOne}},
       {},
       {"*.voc"},
       converting("take.voc", "take.pcm") + "Backup of 'take.voc' would be the file itself!\a\n",
       {{"take.voc", shortOne}}},
      // x.pcm converts through x.pcm.tmp; its backup x.voc then stands in x.wav's way.
      {"XPcmAndXWavInOneRunLoseNeitherResult",
       {{"x.pcm", shortOne}, {"x.wav", stereo}},
       {},
       {"x.*"},
       convertedLines("x.pcm", "x.pcm.tmp", shortOne) + converting("x.wav", "x.pcm") +
           "Backup 'x.voc' already exists!\a\n",
       {{"x.pcm", converted}, {"x.voc", shortOne}, {"x.wav", stereo}}},
      // Whatever stands at the temporary name that no run of korvane left is someone's.
      {"FileAtTheTemporaryNameIsRefusedAndKept",
       {{"a.wav", shortOne}, {"a.pcm", usersExport}},
       {},
       {"*.wav"},
       converting("a.wav", "a.pcm") +
           "'a.pcm' is in the way of the conversion of 'a.wav'. It is not a file Korvane left, so "
           "it is left alone: move or rename it, then run again.\a\n",
       {{"a.wav", shortOne}, {"a.pcm", usersExport}}},
      // Directories, hidden files and other extensions are passed over, letter case does not
      // matter to the match, and the matches are converted in name order.
      {"OnlyPlainVisibleFilesMatch",
       {{"b.wav", shortOne},
        {"A.WAV", shortOne},
        {"c.Wav", shortOne},
        {".hidden.wav", shortOne},
        {"other.txt", shortOne}},
       {"dir.wav"},
       {"*.wav"},
       convertedLines("A.WAV", "A.pcm", shortOne) + convertedLines("b.wav", "b.pcm", shortOne) +
           convertedLines("c.Wav", "c.pcm", shortOne),
       {{"A.WAV", converted},
        {"A.voc", shortOne},
        {"b.wav", converted},
        {"b.voc", shortOne},
        {"c.Wav", converted},
        {"c.voc", shortOne},
        {".hidden.wav", shortOne},
        {"other.txt", shortOne}}},
      // An empty file is no proof of anything: only Korvane's mark makes a file its own.
      {"EmptyFileAtATemporaryNameIsKept",
       {{"meeting.txt", "minutes\n"}, {"meeting.pcm", ""}},
       {},
       {"*"},
       converting("meeting.pcm", "meeting.pcm.tmp") + "No wave file.\n" +
           converting("meeting.txt", "meeting.pcm") + "No wave file.\n",
       {{"meeting.txt", "minutes\n"}, {"meeting.pcm", ""}}},
      {"EmptyFileAtTheTemporaryNameOfARecordingIsKept",
       {{"a.wav", shortOne}, {"a.pcm", ""}},
       {},
       {"*.wav"},
       converting("a.wav", "a.pcm") +
           "'a.pcm' is in the way of the conversion of 'a.wav'. It is not a file Korvane left, so "
           "it is left alone: move or rename it, then run again.\a\n",
       {{"a.wav", shortOne}, {"a.pcm", ""}}},
      // Letters of Windows-1252 and letters outside it, which only UTF-8 names spell there.
      {"LatinLettersBeyondAscii",
       {{latin + ".wav", shortOne}},
       {},
       {"*.wav"},
       convertedLines(latin + ".wav", latin + ".pcm", shortOne),
       {{latin + ".wav", converted}, {latin + ".voc", shortOne}}},
      {"ChineseLetters",
       {{cjk + ".wav", shortOne}},
       {},
       {"*.wav"},
       convertedLines(cjk + ".wav", cjk + ".pcm", shortOne),
       {{cjk + ".wav", converted}, {cjk + ".voc", shortOne}}},
      // Spelt through a code page that lacks them, these would become '?', a wildcard that
      // matches the other names, or look-alike letters that name another file.
      {"NameOutsideTheCodePageMatchesOnlyItself",
       {{cjk + ".wav", shortOne}, {"ab.wav", shortOne}, {"xy.wav", shortOne}},
       {},
       {cjk + ".wav"},
       convertedLines(cjk + ".wav", cjk + ".pcm", shortOne),
       {{cjk + ".wav", converted},
        {cjk + ".voc", shortOne},
        {"ab.wav", shortOne},
        {"xy.wav", shortOne}}},
      {"LookAlikeNamesAreEachTheirOwn",
       {{lodz + ".wav", shortOne}, {lodzLookAlike + ".wav", stereo}},
       {},
       {"*.wav"},
       convertedLines(lodzLookAlike + ".wav", lodzLookAlike + ".pcm", stereo) +
           convertedLines(lodz + ".wav", lodz + ".pcm", shortOne),
       {{lodz + ".wav", converted},
        {lodz + ".voc", shortOne},
        {lodzLookAlike + ".wav", expectedOutput("sox_stereo")},
        {lodzLookAlike + ".voc", stereo}}},
      {"OnlyTheFirstArgumentIsUsed",
       {{"one.wav", shortOne}, {"two.wav", shortOne}},
       {},
       {"one.wav", "two.wav"},
       "Only the first argument, 'one.wav', is used: quote the pattern (korvane \"*.wav\") so "
       "that the shell leaves it to Korvane.\n" +
           convertedLines("one.wav", "one.pcm", shortOne),
       {{"one.wav", converted}, {"one.voc", shortOne}, {"two.wav", shortOne}}},
      {"MissingFolderIsNamed",
       {},
       {},
       {"nowhere/*.wav"},
       "Folder 'nowhere/' does not exist or is not a folder.\n",
       {}},
      {"FileTakenForAFolderIsNamed",
       {{"a.wav", shortOne}},
       {},
       {"a.wav/*.wav"},
       "Folder 'a.wav/' does not exist or is not a folder.\n",
       {{"a.wav", shortOne}}},
      // Recipes run korvane in every folder of a tree: one without recordings says nothing.
      {"FolderWithoutMatchesEndsSilently",
       {{"sub/notes.txt", earlier}},
       {"sub"},
       {"sub/*.wav"},
       "",
       {{"sub/notes.txt", earlier}}},
      {"HelpOptionPrintsUsage", {{"a.wav", shortOne}}, {}, {"--help"}, help, {{"a.wav", shortOne}}},
      {"ShortHelpOptionPrintsUsage",
       {{"a.wav", shortOne}},
       {},
       {"-h"},
       help,
       {{"a.wav", shortOne}}},
      {"UnknownOptionIsSaidWithTheUsage",
       {{"a.wav", shortOne}},
       {},
       {"--verbose"},
       "Unknown option '--verbose'.\n" + usage,
       {{"a.wav", shortOne}}},
      {"NameBeginningWithADashIsReachedThroughItsFolder",
       {{"-a.wav", shortOne}},
       {},
       {"./-a.wav"},
       converting("./-a.wav", "./-a.pcm") + "curTell=90, blockSize=256\n" +
           dots(blocksIn(shortOne.size() - 90, 256)) + " OK.\n",
       {{"-a.wav", converted}, {"-a.voc", shortOne}}},
      {"VersionOptionPrintsTheBannerAlone",
       {{"a.wav", shortOne}},
       {},
       {"--version"},
       "",
       {{"a.wav", shortOne}}},
  };
#if !defined(_WIN32)
  // A name may hold any byte but '/': shown escaped, it cannot forge the console's lines. The
  // files keep their names.
  const std::string forged = "fake.wav -> fake.pcm : \ncurTell=90, blockSize=256\n. OK.\n\x1b[2K";
  rows.push_back(
      {"ControlCharactersInNamesAreShownEscaped",
       {{forged + ".wav", "not a recording"}},
       {},
       {"*.wav"},
       converting("fake.wav -> fake.pcm : \\ncurTell=90, blockSize=256\\n. OK.\\n\\x1b[2K.wav",
                  "fake.wav -> fake.pcm : \\ncurTell=90, blockSize=256\\n. OK.\\n\\x1b[2K.pcm") +
           "No wave file.\n",
       {{forged + ".wav", "not a recording"}}});
  // A lone 0x9B is a terminal's CSI in a C locale; U+0085, U+2028 and U+2029 end a line for
  // readers that honour them. Each byte of them is shown escaped, while a character whose UTF-8
  // bytes merely include 0x80-0x9F (an em dash) stays as it is.
  const std::string c1 =
      "a\x9b"
      "2K\xc2\x85"
      "b\xe2\x80\xa8"
      "c\xe2\x80\xa9"
      "d\xe2\x80\x94";
  const std::string c1Shown = "a\\x9b2K\\xc2\\x85b\\xe2\\x80\\xa8c\\xe2\\x80\\xa9d\xe2\x80\x94";
  rows.push_back({"C1ControlsAndLineSeparatorsInNamesAreShownEscaped",
                  {{c1 + ".wav", "not a recording"}},
                  {},
                  {"*.wav"},
                  converting(c1Shown + ".wav", c1Shown + ".pcm") + "No wave file.\n",
                  {{c1 + ".wav", "not a recording"}}});
#endif
#if defined(_WIN32)
  // cmd's own way of asking for help; elsewhere "/?" is a pattern like any other.
  rows.push_back({"SlashQuestionMarkPrintsUsage",
                  {{"a.wav", shortOne}},
                  {},
                  {"/?"},
                  help,
                  {{"a.wav", shortOne}}});
#endif
  return rows;
}

class Scenarios : public testing::TestWithParam<Scenario> {};

TEST_P(Scenarios, ConsoleAndFilesAreExactlyAsExpected) {
  ScratchDir dir;
  for (const std::string& folder : GetParam().folders) {
    ASSERT_TRUE(std::filesystem::create_directory(dir / folder));
  }
  for (const auto& [name, bytes] : GetParam().before) writeFile(dir / name, bytes);
  const RunResult run = runKorvane(dir.path(), GetParam().args);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kBanner + GetParam().console);
  EXPECT_EQ(dir.files(), GetParam().after);
}

#ifdef KORVANE_BINARY_WITHOUT_MANIFEST
// Windows before 10 1903 ignores the UTF-8 manifest: every name must still reach the files and
// the console as it is, through the wide-character calls alone.
TEST_P(Scenarios, AlikeWhereTheUtf8ManifestIsIgnored) {
  ScratchDir dir;
  for (const std::string& folder : GetParam().folders) {
    ASSERT_TRUE(std::filesystem::create_directory(dir / folder));
  }
  for (const auto& [name, bytes] : GetParam().before) writeFile(dir / name, bytes);
  std::vector<std::string> command = {KORVANE_BINARY_WITHOUT_MANIFEST};
  command.insert(command.end(), GetParam().args.begin(), GetParam().args.end());
  RunResult run = runCommand(dir.path(), command);
  takeSummary(run.output);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, kBanner + GetParam().console);
  EXPECT_EQ(dir.files(), GetParam().after);
}
#endif

INSTANTIATE_TEST_SUITE_P(Runs, Scenarios, testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.what; });

}  // namespace
}  // namespace korvane
