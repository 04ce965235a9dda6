// Fails every file-related system call of a real run, one occurrence at a time, and kills the
// process at each, then checks that no recording was lost and no failure was reported as
// success. strace does the injecting; nothing in korvane knows it is being tested.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "held_run.h"
#include "in_place/mark.h"
#include "in_place/temporary.h"
#include "pipeline/decode_data.h"
#include "test_support.h"

namespace korvane {
namespace {

const std::vector<std::string> kTraced = {
    "openat",     "read",  "pread64",    "write",     "pwrite64", "lseek",  "close",  "renameat2",
    "rename",     "link",  "linkat",     "unlink",    "unlinkat", "fchmod", "fchown", "chmod",
    "newfstatat", "fstat", "getdents64", "ftruncate", "statx",    "flock",  "fcntl"};

std::string joined(const std::vector<std::string>& names) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ",") + name;
  return list;
}

// LeakSanitizer cannot work under ptrace and would fail every traced run of a sanitizer build.
const int kNoLeakCheckUnderStrace = setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

// The recordings of the scratch directory, and the files that must never change.
struct Scene {
  std::map<std::string, std::string> before;
  std::vector<std::string> recordings;  // base names of the MS ADPCM files, "a" for "a.wav"
  std::map<std::string, std::string> converted;  // "a" -> its correct conversion
};

Scene makeScene() {
  Scene scene;
  scene.before["a.wav"] = readFixture("sox_short.wav");
  scene.before["b.wav"] = readFixture("sox_cut.wav");     // its last block is short
  scene.before["c.wav"] = readFixture("sox_stereo.wav");  // stereo, 512-byte blocks
  // A file of the user's own at d.wav's temporary name: d.wav must be refused.
  scene.before["d.wav"] = readFixture("sox_short.wav");
  scene.before["d.pcm"] = "a raw export that is not ours to touch\n";
  scene.before["junk.wav"] = "not a recording at all\n";
  scene.before["old.voc"] = "an unrelated file that happens to end in voc\n";
  // Three reads long: decoded while the previous read is written.
  const LongRecording e = longRecording("sox_speech", 60);
  scene.before["e.wav"] = e.wave;
  scene.converted["e"] = e.converted;
  // Resampled from 44.1 kHz stereo, over more than one read: the channels on two threads.
  const LongRecording f = longRecording("ffmpeg_44k_stereo", 12);
  scene.before["f.wav"] = f.wave;
  scene.converted["f"] = f.converted;
  scene.recordings = {"a", "b", "c", "e", "f"};
  scene.converted["a"] = pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_short.s16").size())) +
                         readFixture("sox_short.s16");
  scene.converted["b"] = pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_cut.s16").size())) +
                         readFixture("sox_cut.s16");
  scene.converted["c"] =
      pcmHeaderFor(static_cast<uint32_t>(readFixture("sox_stereo.s16").size()), 2) +
      readFixture("sox_stereo.s16");
  return scene;
}

void lay(const Scene& scene, const ScratchDir& dir) {
  for (const auto& [name, bytes] : scene.before) writeFile(dir / name, bytes);
}

// One traced call of the clean run.
struct Call {
  std::string name;
  int occurrence;  // counted per system call from the process's start, as strace counts
  bool toStdout;
};

// A fault that holds for the whole run, such as a file system without RENAME_NOREPLACE;
// empty for none.
struct Setting {
  // Standing faults: each call of these fails so in every run (syscall, strace's action).
  std::vector<std::pair<std::string, std::string>> standing = {};
  std::vector<std::string> environment = {};  // NAME=value for korvane alone
  bool stands(const std::string& name) const {
    for (const auto& [syscall, action] : standing) {
      if (syscall == name) return true;
    }
    return false;
  }
  std::string tracedToo() const {
    std::string names;
    for (const auto& [syscall, action] : standing) names += "," + syscall;
    return names;
  }
};

// Korvane on a file system that cannot make a file without a name.
const std::vector<std::string> kWithoutTmpfile = {std::string("LD_PRELOAD=") +
                                                  KORVANE_NO_TMPFILE_PRELOAD};

std::vector<std::string> straceCommand(const Setting& setting, const std::string& output,
                                       const std::string& traced,
                                       const std::vector<std::string>& injections) {
  std::vector<std::string> command = {"strace", "-qq", "-o", output, "-e", "trace=" + traced};
  for (const auto& [syscall, action] : setting.standing) {
    command.insert(command.end(), {"-e", "inject=" + syscall + ":" + action});
  }
  for (const std::string& injection : injections) command.insert(command.end(), {"-e", injection});
  for (const std::string& variable : setting.environment) {
    command.insert(command.end(), {"-E", variable});
  }
  command.insert(command.end(), {KORVANE_BINARY, "*"});
  return command;
}

std::vector<Call> traceCleanRun(const Scene& scene, const Setting& setting, int& traced) {
  ScratchDir dir;
  ScratchDir traceDir;
  lay(scene, dir);
  const std::string trace = traceDir / "trace";
  runCommand(dir.path(), straceCommand(setting, trace, joined(kTraced), {}));
  std::istringstream lines(readFile(trace));
  std::map<std::string, int> counts;
  std::vector<Call> calls;
  bool started = false;
  const std::regex callLine(R"(^([a-z0-9_]+)\((\S*?)[,)])");
  const std::regex returned(R"(= (\d+)$)");
  std::set<std::string> outputFds;
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, callLine)) continue;
    const std::string name = match[1];
    const int occurrence = ++counts[name];
    // Everything before the search of the directory is the loader and the C library starting.
    if (!started && name == "openat" && line.find("\".\"") != std::string::npos) started = true;
    // The standing fault already holds for every call of its own kind.
    if (!started || setting.stands(name)) continue;
    // The temporary is made with O_TMPFILE and named once its mark is in it; O_CREAT where the
    // file system cannot.
    if (name == "openat" && (line.find("O_CREAT") != std::string::npos ||
                             line.find("O_TMPFILE") != std::string::npos)) {
      std::smatch result;
      if (std::regex_search(line, result, returned)) outputFds.insert(result[1]);
    }
    // A closed output's number is taken again by the next file or pipe opened.
    if (name == "close") outputFds.erase(match[2]);
    // Korvane writes to the console and to the outputs it creates; any other write is a
    // sanitizer runtime's own (it probes memory through a pipe as a thread starts, and a vtable
    // its type cache misses), and failing it breaks the runtime, not korvane.
    const bool isWrite = name == "write" || name == "pwrite64";
    if (isWrite && match[2] != "1" && outputFds.count(match[2]) == 0) continue;
    calls.push_back({name, occurrence, name == "write" && match[2] == "1"});
  }
  traced = static_cast<int>(calls.size());
  return calls;
}

// The console text of each file, by input name.
std::map<std::string, std::string> sections(const std::string& output) {
  std::map<std::string, std::string> result;
  const std::regex header(R"(^(\S+) -> \S+ : $)");
  std::istringstream lines(output);
  std::string line;
  std::string current;
  while (std::getline(lines, line)) {
    std::smatch match;
    if (std::regex_match(line, match, header)) {
      current = match[1];
      result[current];
    } else if (!current.empty()) {
      result[current] += line + "\n";
    }
  }
  return result;
}

struct Fault {
  Call call;
  std::string action;  // strace's inject action, e.g. "error=EIO"
  bool fromHereOn;
  bool kill;
};

std::string describe(const Fault& fault) {
  return fault.call.name + " #" + std::to_string(fault.call.occurrence) +
         (fault.fromHereOn ? "+" : "") + " " + fault.action;
}

// Runs korvane once more, plainly, over what a faulty run left, and returns what is not as a
// clean run leaves it: every recording converted with its backup, nothing else changed, nothing
// left over, whatever state the kill left (a result at its temporary name with the recording's
// name empty included).
std::vector<std::string> rerunLeftovers(const Scene& scene, const ScratchDir& dir) {
  const RunResult rerun = runKorvane(dir.path(), {"*"});
  const std::map<std::string, std::string> after = dir.files();
  std::map<std::string, std::string> expected = scene.before;
  for (const std::string& base : scene.recordings) {
    expected[base + ".wav"] = scene.converted.at(base);
    expected[base + ".voc"] = scene.before.at(base + ".wav");
  }
  std::vector<std::string> wrong;
  for (const auto& [name, bytes] : expected) {
    const auto it = after.find(name);
    if (it == after.end()) {
      wrong.push_back(name + " is missing");
    } else if (it->second != bytes) {
      wrong.push_back(name + " is not as a clean run leaves it");
    }
  }
  for (const auto& [name, bytes] : after) {
    if (expected.count(name) == 0) wrong.push_back("unexpected file " + name);
  }
  if (!wrong.empty()) wrong.push_back("its console: " + rerun.output);
  return wrong;
}

// Runs korvane with one fault and returns what went wrong, one line a violation.
std::vector<std::string> violations(const Scene& scene, const Setting& setting, const Fault& fault,
                                    bool stdoutWriteFailed) {
  ScratchDir dir;
  lay(scene, dir);
  const std::string when = std::to_string(fault.call.occurrence) + (fault.fromHereOn ? "+" : "");
  const std::string traced = fault.call.name + setting.tracedToo();
  RunResult run = runCommand(dir.path(), straceCommand(setting, "/dev/null", traced,
                                                       {"inject=" + fault.call.name + ":" +
                                                        fault.action + ":when=" + when}));
  run.summary = takeSummary(run.output);
  const std::map<std::string, std::string> after = dir.files();
  const std::map<std::string, std::string> console = sections(run.output);
  std::vector<std::string> found;
  auto fail = [&](const std::string& what) { found.push_back(describe(fault) + ": " + what); };
  auto content = [&](const std::string& name) -> const std::string* {
    const auto it = after.find(name);
    return it == after.end() ? nullptr : &it->second;
  };

  std::set<std::string> accounted;
  // Where names can neither refuse to replace nor be linked, a run claims the name it renames
  // to first: a kill, or a failed look that keeps the run from knowing its claim for its own,
  // leaves it there, whole or (killed before its bytes) empty. The next run removes it, which
  // the re-run below checks.
  const bool lookFailed = !fault.kill && (fault.call.name == "newfstatat" ||
                                          fault.call.name == "fstat" || fault.call.name == "statx");
  bool claimLeft = false;
  bool leftForTheNextRun = false;
  auto isClaimLeft = [&](const std::string* bytes) {
    const bool claim = (fault.kill || lookFailed) && bytes != nullptr &&
                       (*bytes == claimBytes() || bytes->empty());
    claimLeft = claimLeft || claim;
    return claim;
  };
  for (const std::string& base : scene.recordings) {
    const std::string wav = base + ".wav";
    const std::string voc = base + ".voc";
    const std::string pcm = base + ".pcm";
    const std::string& original = scene.before.at(wav);
    const std::string* atName = content(wav);
    const std::string* atBackup = content(voc);
    const bool keptAtName = atName != nullptr && *atName == original;
    const bool keptAtBackup = atBackup != nullptr && *atBackup == original;
    if (!keptAtName && !keptAtBackup) fail("the content of " + wav + " is lost");
    // Killed once the result was under the recording's name but before what follows its data
    // (the recording's name and the mark) was cut: the next run cuts it, which the re-run below
    // checks.
    const std::string& conversion = scene.converted.at(base);
    // Also where every call fails from one on, so that the steps back fail too: the run then
    // stops where a kill would have, and the next run must finish it.
    const bool markedConversion = (fault.kill || fault.fromHereOn) && atName != nullptr &&
                                  atName->size() == conversion.size() + wav.size() + kMarkBytes &&
                                  atName->compare(0, conversion.size(), conversion) == 0 &&
                                  atName->compare(conversion.size(), wav.size(), wav) == 0 &&
                                  atName->compare(atName->size() - kMarkBytes, 8, "KRVNmrk2") == 0;
    if (markedConversion && !fault.kill) leftForTheNextRun = true;
    if (atName == nullptr && fault.fromHereOn) leftForTheNextRun = true;
    if (atName != nullptr && !keptAtName && !markedConversion && *atName != conversion &&
        !isClaimLeft(atName)) {
      fail(wav + " holds neither the recording nor its conversion");
    }
    if (atBackup != nullptr && !keptAtBackup && !isClaimLeft(atBackup)) {
      fail(voc + " holds something else");
    }
    accounted.insert(wav);
    accounted.insert(voc);
    // Where a temporary is made under a scratch name first and then renamed, that name is as
    // much a temporary.
    const std::string scratch = "." + pcm + ".korvane";
    for (const std::string& made : {pcm, scratch}) {
      if (content(made) == nullptr) continue;
      accounted.insert(made);
      // A temporary is removed only once its name is known to name it: a failing stat leaves
      // it, and so does a failing unlink; the next run recognises it.
      const bool identityUnknown = fault.call.name == "newfstatat" || fault.call.name == "fstat" ||
                                   fault.call.name == "statx";
      if (fault.fromHereOn) {
        leftForTheNextRun = true;
      } else if (!fault.kill && !identityUnknown && fault.call.name != "unlinkat") {
        fail(made + " is left behind");
      }
    }
    if (stdoutWriteFailed) continue;
    const auto section = console.find(wav);
    const bool reportedOk = section != console.end() && section->second.size() >= 5 &&
                            section->second.compare(section->second.size() - 5, 5, " OK.\n") == 0;
    if (reportedOk && !(atName != nullptr && *atName == scene.converted.at(base) && keptAtBackup)) {
      fail(wav + " was reported OK but is not converted");
    }
    const bool converted = atName != nullptr && *atName == scene.converted.at(base);
    if (!fault.kill && !converted) {
      // A search that fails reports itself; the files it never reached stay as they were.
      const bool searchReported = run.output.find("Search '*' is failed!") != std::string::npos;
      if (section == console.end()) {
        if (!searchReported || !keptAtName) fail(wav + " failed without a word");
      } else if (section->second.find('\a') == std::string::npos &&
                 section->second.find("No wave") == std::string::npos &&
                 section->second.find("not MS ADPCM") == std::string::npos) {
        fail(wav + " failed without a message: " + section->second);
      }
    }
  }
  for (const auto& [name, bytes] : scene.before) {
    if (accounted.count(name) != 0) continue;
    accounted.insert(name);
    const std::string* now = content(name);
    if (now == nullptr || *now != bytes) fail(name + " was changed or removed");
  }
  for (const auto& [name, bytes] : after) {
    if (accounted.count(name) == 0) fail("unexpected file " + name);
  }
  if (!fault.kill && run.exitStatus != 0) {
    fail("exit status " + std::to_string(run.exitStatus));
  }
  // After a kill the next run must finish the work, and so after a failure that persists and
  // left what a kill leaves; after any other failure it must at least never make things worse,
  // which the checks above see.
  if (fault.kill || claimLeft || leftForTheNextRun) {
    for (const std::string& what : rerunLeftovers(scene, dir)) fail("re-run: " + what);
  }
  return found;
}

// Fails each call of a clean run in turn, and from there on, and kills the run at each; returns
// the violations found and prints the figures.
std::vector<std::string> sweep(const Setting& setting, const std::string& label) {
  const Scene scene = makeScene();
  int traced = 0;
  const std::vector<Call> calls = traceCleanRun(scene, setting, traced);
  EXPECT_GT(traced, 20) << "the clean run traced too little; is strace working?";

  std::vector<Fault> faults;
  for (const Call& call : calls) {
    faults.push_back({call, "error=EIO", false, false});
    faults.push_back({call, "error=EIO", true, false});
    if (call.name == "write" || call.name == "pwrite64") {
      faults.push_back({call, "error=ENOSPC", false, false});
    }
    faults.push_back({call, "signal=KILL", false, true});
  }
  int injected = 0;
  int kills = 0;
  std::vector<std::string> found;
  for (const Fault& fault : faults) {
    bool stdoutWriteFailed = false;
    if (fault.call.name == "write") {
      for (const Call& call : calls) {
        if (call.name == "write" && call.toStdout &&
            (call.occurrence == fault.call.occurrence ||
             (fault.fromHereOn && call.occurrence > fault.call.occurrence))) {
          stdoutWriteFailed = true;
        }
      }
    }
    const std::vector<std::string> more = violations(scene, setting, fault, stdoutWriteFailed);
    found.insert(found.end(), more.begin(), more.end());
    (fault.kill ? kills : injected) += 1;
  }
  printf("fault injection%s: %d calls traced, %d faults injected, %d kill points, %zu violations\n",
         label.c_str(), traced, injected, kills, found.size());
  return found;
}

// Every case runs korvane under strace; without it they can prove nothing, and say so.
class FaultInjection : public testing::Test {
 protected:
  void SetUp() override {
    static const bool available = runCommand(".", {"strace", "-V"}).exitStatus == 0;
    if (!available) GTEST_SKIP() << "strace is not installed: these fault sweeps need it";
  }
};

TEST_F(FaultInjection, NoFailureOfAnyCallLosesAFileOrReportsSuccess) {
  for (const std::string& violation : sweep({}, "")) ADD_FAILURE() << violation;
}

TEST_F(FaultInjection, NoFailureLosesAFileWhereRenameCannotRefuseToReplace) {
  // EINVAL is what renameat2 answers on a file system without RENAME_NOREPLACE; every rename
  // then goes through link and unlink, and those are failed in turn.
  for (const std::string& violation :
       sweep({{{"renameat2", "error=EINVAL"}}}, " (link and unlink in place of renameat2)")) {
    ADD_FAILURE() << violation;
  }
}

TEST_F(FaultInjection, NoFailureLosesAFileWhereNamesCanNeitherRefuseToReplaceNorLink) {
  // exFAT and FUSE: no rename flags and no hard links. Every rename claims its target name
  // first, and the temporary is made under the scratch name; each of those steps is failed and
  // killed in turn.
  const Setting setting = {{{"renameat2", "error=EINVAL"}, {"linkat", "error=EPERM"}}};
  for (const std::string& violation : sweep(setting, " (claims in place of links)")) {
    ADD_FAILURE() << violation;
  }
}

TEST_F(FaultInjection, NoFailureLosesAFileWhereFilesCannotBeMadeWithoutAName) {
  // exFAT, FUSE and NFS refuse O_TMPFILE: the temporary is made under a scratch name and then
  // renamed, and a kill between its creation and its first bytes must still be healed.
#ifdef KORVANE_SANITIZED
  // A sanitizer's runtime loaded after another library makes calls of its own, whose failures
  // end the process before korvane runs; the plain build runs this sweep.
  GTEST_SKIP() << "the preloaded library and a sanitizer's runtime do not mix";
#endif
  for (const std::string& violation : sweep({{}, kWithoutTmpfile}, " (without O_TMPFILE)")) {
    ADD_FAILURE() << violation;
  }
}

TEST_F(FaultInjection, RenameFallbackNeverReplacesAnExistingBackup) {
  // EINVAL is what renameat2 answers on a file system without RENAME_NOREPLACE. The backup is
  // hidden from the early look for it, as if it appeared just after, so that the rename itself
  // must refuse.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  writeFile(dir / "a.voc", "an earlier recording");
  writeFile(dir / "b.wav", original);
  const RunResult run =
      runCommand(dir.path(), {"strace", "-qq", "-o", "/dev/null", "-P", "a.voc", "-e",
                              "trace=renameat2,openat", "-e", "inject=renameat2:error=EINVAL", "-e",
                              "inject=openat:error=ENOENT", KORVANE_BINARY, "*.wav"});
  EXPECT_NE(run.output.find(" Backup 'a.voc' already exists!\a\n"), std::string::npos)
      << run.output;
  const std::map<std::string, std::string> expected = {
      {"a.wav", original},
      {"a.voc", "an earlier recording"},
      {"b.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")},
      {"b.voc", original}};
  EXPECT_EQ(dir.files(), expected);
}

TEST_F(FaultInjection, SignalDuringTheStepsThatPutAResultInPlaceWaitsUntilTheyAreDone) {
  // The signal arrives as the backup is linked (the second link: the first names the
  // temporary), the first of the steps that put the result in place; were it acted on there, the
  // next run would have to finish them. Where renameat2 cannot exchange (EINVAL), the steps are the
  // renames in turn, and a signal between them would leave the recording's name empty.
  for (const bool exchange : {true, false}) {
    for (const char* signal : {"INT", "QUIT", "USR1", "TERM", "ALRM"}) {
      SCOPED_TRACE(std::string(signal) + (exchange ? "" : " without exchange"));
      ScratchDir dir;
      const std::string original = readFixture("sox_short.wav");
      writeFile(dir / "a.wav", original);
      writeFile(dir / "b.wav", original);
      std::vector<std::string> command = {
          "strace", "-qq",
          "-o",     "/dev/null",
          "-e",     "trace=linkat,renameat2",
          "-e",     std::string("inject=linkat:signal=") + signal + ":when=2"};
      if (!exchange) command.insert(command.end(), {"-e", "inject=renameat2:error=EINVAL"});
      command.insert(command.end(), {KORVANE_BINARY, "*.wav"});
      const RunResult run = runCommand(dir.path(), command);
      EXPECT_LT(run.exitStatus, 0) << "not ended by the signal";
      const std::map<std::string, std::string> expected = {
          {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")},
          {"a.voc", original},
          {"b.wav", original}};
      EXPECT_EQ(dir.files(), expected);
    }
  }
}

// Runs korvane on `pattern` in `dir` under strace with `options` (its -e traces and injections).
RunResult underStrace(const ScratchDir& dir, const std::vector<std::string>& options,
                      const std::string& pattern) {
  std::vector<std::string> command = {"strace", "-qq", "-o", "/dev/null"};
  command.insert(command.end(), options.begin(), options.end());
  command.insert(command.end(), {KORVANE_BINARY, pattern});
  RunResult run = runCommand(dir.path(), command);
  run.summary = takeSummary(run.output);
  return run;
}

// Converts `original` as a.wav in `dir` and kills the run as it cuts the mark after the
// exchange: the result under the recording's name, still marked, and the original at its
// backup name and at the temporary name.
// A recording of long ago, as archives hold them.
const std::filesystem::file_time_type kRecorded =
    std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 900);

void killAfterTheExchange(const ScratchDir& dir, const std::string& original) {
  writeFile(dir / "a.wav", original);
  std::filesystem::last_write_time(dir / "a.wav", kRecorded);
  // Killed as the original's second name at the temporary name is removed, the mark still at
  // the result's end.
  underStrace(dir, {"-e", "trace=unlinkat", "-e", "inject=unlinkat:signal=KILL"}, "a.wav");
}

// What a run that finished a killed run's a.wav says and leaves.
void expectFinished(const ScratchDir& dir, const RunResult& run, const std::string& original) {
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "Finished what an interrupted run left: 'a.wav' holds the result, "
                            "'a.voc' the original.\n");
  const std::map<std::string, std::string> expected = {
      {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")}, {"a.voc", original}};
  EXPECT_EQ(dir.files(), expected);
  // Finished as an uninterrupted run finishes it: the result has the recording's date.
  EXPECT_EQ(std::filesystem::last_write_time(dir / "a.wav"),
            std::filesystem::last_write_time(dir / "a.voc"));
}

TEST_F(FaultInjection, FileSystemWithoutLinksOrRenameFlagsStillConverts) {
  // exFAT through FUSE: renameat2 takes no flags (EINVAL) and there are no hard links (EPERM),
  // nor nameless files. The renames fall back to a look and a plain rename, and still never
  // replace a backup that stands.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  writeFile(dir / "b.wav", original);
  writeFile(dir / "b.voc", "an earlier recording");
  const RunResult run =
      underStrace(dir,
                  {"-e", "trace=renameat2,linkat", "-e", "inject=renameat2:error=EINVAL", "-e",
                   "inject=linkat:error=EPERM"},
                  "*.wav");
  EXPECT_EQ(run.output, kBanner + convertedLines("a.wav", "a.pcm", original) +
                            converting("b.wav", "b.pcm") + "Backup 'b.voc' already exists!\a\n");
  const std::map<std::string, std::string> expected = {
      {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")},
      {"a.voc", original},
      {"b.wav", original},
      {"b.voc", "an earlier recording"}};
  EXPECT_EQ(dir.files(), expected);
}

TEST_F(FaultInjection, FileSystemWithoutModesStillConverts) {
  // FAT through FUSE keeps no permission bits and answers fchmod with ENOSYS; vfat answers EPERM.
  for (const char* refusal : {"ENOSYS", "EPERM"}) {
    ScratchDir dir;
    const std::string original = readFixture("sox_short.wav");
    writeFile(dir / "a.wav", original);
    const RunResult run = underStrace(
        dir, {"-e", "trace=fchmod", "-e", std::string("inject=fchmod:error=") + refusal}, "a.wav");
    EXPECT_EQ(run.output, kBanner + convertedLines("a.wav", "a.pcm", original)) << refusal;
    const std::map<std::string, std::string> expected = {
        {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")}, {"a.voc", original}};
    EXPECT_EQ(dir.files(), expected) << refusal;
  }
}

TEST_F(FaultInjection, LeftoverThatCannotBeRemovedIsNotCalledRemoved) {
  // Killed after the exchange; then the folder is read-only (EROFS on every
  // removal), as on a mount remounted read-only after a crash.
  ScratchDir dir;
  killAfterTheExchange(dir, readFixture("sox_short.wav"));
  const std::map<std::string, std::string> left = dir.files();
  ASSERT_EQ(left.count("a.pcm"), 1u) << "the kill did not land after the exchange";
  const RunResult run =
      underStrace(dir, {"-e", "trace=unlinkat", "-e", "inject=unlinkat:error=EROFS"}, "a.wav");
  EXPECT_EQ(run.output, kBanner + converting("a.wav", "a.pcm") +
                            "The unfinished 'a.pcm' that an interrupted run left could not be "
                            "removed: Read-only file system. 'a.wav' is left as it was.\a\n");
  EXPECT_EQ(dir.files(), left);
}

TEST_F(FaultInjection, KillAfterTheExchangeThenACopyWithoutLinksIsFinished) {
  // Killed after the exchange, then copied with `cp -a` onto exFAT: the backup's second name
  // cannot be made there, so the copy holds the marked result and the original at the temporary
  // name alone. The next run names the original as the backup, never replacing, and finishes.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  killAfterTheExchange(dir, original);
  ASSERT_EQ(dir.files().count("a.pcm"), 1u) << "the kill did not land after the exchange";
  std::filesystem::remove(dir / "a.voc");
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  expectFinished(dir, run, original);
}

TEST_F(FaultInjection, SynchronousResultReachesTheDiskBeforeItTakesTheName) {
  // With --synchronous the result's data is flushed before any step that puts it in place, on
  // both orders; a flush the disk refuses leaves the recording as it was.
  const std::string original = readFixture("sox_short.wav");
  for (const bool exchange : {true, false}) {
    ScratchDir dir;
    writeFile(dir / "a.wav", original);
    const std::string trace = dir / "trace";
    std::vector<std::string> command = {"strace", "-qq", "-o",
                                        trace,    "-e",  "trace=fdatasync,linkat,renameat2"};
    if (!exchange) command.insert(command.end(), {"-e", "inject=renameat2:error=EINVAL"});
    command.insert(command.end(), {KORVANE_BINARY, "--synchronous", "a.wav"});
    const RunResult run = runCommand(dir.path(), command);
    EXPECT_NE(run.output.find(" OK."), std::string::npos) << run.output;
    const std::string calls = readFile(trace);
    const size_t flushed = calls.find("fdatasync(");
    const size_t backedUp = calls.find("\"a.voc\"");
    ASSERT_NE(flushed, std::string::npos) << calls;
    ASSERT_NE(backedUp, std::string::npos) << calls;
    EXPECT_LT(flushed, backedUp) << calls;
  }
  ScratchDir dir;
  writeFile(dir / "a.wav", original);
  RunResult refused = runCommand(
      dir.path(), {"strace", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                   "inject=fdatasync:error=EIO", KORVANE_BINARY, "--synchronous", "a.wav"});
  refused.summary = takeSummary(refused.output);
  EXPECT_EQ(refused.output, kBanner + converting("a.wav", "a.pcm") + curTell(90, 256) + dots(5) +
                                " Write 'a.pcm' is failed!\a\n'a.wav' was not converted: "
                                "Input/output error.\n");
  EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{{"a.wav", original}}));
}

TEST_F(FaultInjection, CheckTellsAKilledRunsResultFromAFinishedOne) {
  // Killed after the exchange: the result under the recording's name still ends in its mark.
  // A check says so and leaves everything as it was; the next run finishes it, and then it
  // matches.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  killAfterTheExchange(dir, original);
  const std::map<std::string, std::string> left = dir.files();
  ASSERT_EQ(left.count("a.pcm"), 1u) << "the kill did not land after the exchange";
  const RunResult check = runKorvane(dir.path(), {"--check", "--strict", "a.wav"});
  EXPECT_EQ(check.output, kBanner +
                              "'a.wav' differs from the conversion of 'a.voc': an interrupted run "
                              "left it unfinished. Run Korvane on it again to finish it.\a\n");
  EXPECT_EQ(check.exitStatus, 1);
  EXPECT_EQ(dir.files(), left);
  runKorvane(dir.path(), {"a.wav"});
  EXPECT_EQ(runKorvane(dir.path(), {"--check", "a.wav"}).output,
            kBanner + "'a.wav' is the exact conversion of 'a.voc'.\n");
}

TEST_F(FaultInjection, NoFailureOrKillOfAnUndoLosesAFileOrStays) {
  // Killed, or failed (EIO), at every occurrence of every call that changes the folder, on a
  // file system with links and an exchange and on one with neither (renameat2 refused, no hard
  // links: exFAT, FUSE), then run once more: an undo gives back the original alone, a conversion
  // the result and its backup. Nothing is lost, nothing of a run's stays, and a failed undo
  // never says the original is back when it is not.
  const std::string original = readFixture("sox_short.wav");
  const std::map<std::string, std::string> undone = {{"a.wav", original}};
  const std::map<std::string, std::string> converted = {
      {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")}, {"a.voc", original}};
  const std::vector<std::vector<std::string>> fileSystems = {
      {}, {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EPERM"}};
  const auto traced = [](const std::vector<std::string>& fileSystem,
                         const std::vector<std::string>& more,
                         const std::vector<std::string>& args) {
    std::vector<std::string> command = {"strace", "-qq", "-o", "/dev/null"};
    command.insert(command.end(), fileSystem.begin(), fileSystem.end());
    command.insert(command.end(), more.begin(), more.end());
    command.push_back(KORVANE_BINARY);
    command.insert(command.end(), args.begin(), args.end());
    return command;
  };
  enum class Then { kKillThenUndo, kKillThenConvert, kFailThenUndo };
  int kills = 0;
  for (size_t f = 0; f < fileSystems.size(); ++f) {
    const std::vector<std::string>& fileSystem = fileSystems[f];
    // Where names are claimed, a claim is made (openat), locked (flock) and given its bytes
    // (write) before the rename onto it: a kill between any two of them is swept too.
    for (const char* call :
         {"openat", "flock", "write", "pwrite64", "renameat2", "linkat", "unlinkat", "ftruncate"}) {
      for (int when = 1; when < 40; ++when) {
        bool landed = true;
        for (const Then then : {Then::kKillThenUndo, Then::kKillThenConvert, Then::kFailThenUndo}) {
          const bool kill = then != Then::kFailThenUndo;
          const std::string where = std::string(call) + " " + std::to_string(when) +
                                    (f == 0 ? "" : " without links") +
                                    (then == Then::kKillThenUndo      ? " killed, then an undo"
                                     : then == Then::kKillThenConvert ? " killed, then a conversion"
                                                                      : " failed, then an undo");
          ScratchDir dir;
          writeFile(dir / "a.wav", original);
          runCommand(dir.path(), traced(fileSystem, {}, {"a.wav"}));
          ASSERT_EQ(dir.files(), converted) << where;
          const std::vector<std::string> fault = {"-e", std::string("inject=") + call + ":" +
                                                            (kill ? "signal=KILL" : "error=EIO") +
                                                            ":when=" + std::to_string(when)};
          const RunResult first =
              runCommand(dir.path(), traced(fileSystem, fault, {"--undo", "a.wav"}));
          if (kill) {
            landed = first.exitStatus == -1;
            if (!landed) break;
            ++kills;
          } else if (first.output.find("holds its original again, and its result is removed") !=
                     std::string::npos) {
            EXPECT_EQ(dir.files(), undone) << where << first.output;
          }
          const RunResult rerun =
              runCommand(dir.path(), traced(fileSystem, {},
                                            then == Then::kKillThenConvert
                                                ? std::vector<std::string>{"a.wav"}
                                                : std::vector<std::string>{"--undo", "a.wav"}));
          EXPECT_EQ(dir.files(), then == Then::kKillThenConvert ? converted : undone)
              << where << first.output << rerun.output;
        }
        if (!landed) break;
      }
    }
  }
  printf(
      "undo sweep: %d kill points, each killed then undone, killed then converted, and failed "
      "then undone\n",
      kills);
  // The undo's renames, its mark and its removal were each reached.
  EXPECT_GT(kills, 40);
}

TEST_F(FaultInjection, SignalDuringAnUndoLeavesTheResultOrTheOriginalNeverBetween) {
  // A signal delivered at every occurrence of every call that changes the folder or claims a
  // name, as an undo takes its steps back, with links and without (exFAT, FUSE: claims): the
  // undo ends as that signal, and leaves the result with its backup as they were, or the
  // original alone; never a state between them that only the next run could finish.
  const std::string original = readFixture("sox_short.wav");
  const std::map<std::string, std::string> undone = {{"a.wav", original}};
  const std::map<std::string, std::string> converted = {
      {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")}, {"a.voc", original}};
  const std::vector<std::vector<std::string>> fileSystems = {
      {}, {"-e", "inject=renameat2:error=EINVAL", "-e", "inject=linkat:error=EPERM"}};
  int deliveries = 0;
  for (size_t f = 0; f < fileSystems.size(); ++f) {
    for (const char* signal : {"INT", "TERM", "HUP", "USR1", "XCPU", "ALRM"}) {
      for (const char* call : {"pwrite64", "renameat2", "unlinkat", "ftruncate", "flock"}) {
        for (int when = 1; when < 20; ++when) {
          const std::string where = std::string(signal) + " at " + call + " " +
                                    std::to_string(when) + (f == 0 ? "" : " without links");
          ScratchDir dir;
          writeFile(dir / "a.wav", original);
          const auto traced = [&](const std::vector<std::string>& more,
                                  const std::vector<std::string>& args) {
            std::vector<std::string> command = {"strace", "-qq", "-o", "/dev/null"};
            command.insert(command.end(), fileSystems[f].begin(), fileSystems[f].end());
            command.insert(command.end(), more.begin(), more.end());
            command.push_back(KORVANE_BINARY);
            command.insert(command.end(), args.begin(), args.end());
            return command;
          };
          runCommand(dir.path(), traced({}, {"a.wav"}));
          ASSERT_EQ(dir.files(), converted) << where;
          const RunResult undo = runCommand(
              dir.path(), traced({"-e", std::string("inject=") + call + ":signal=" + signal +
                                            ":when=" + std::to_string(when)},
                                 {"--undo", "a.wav"}));
          if (undo.exitStatus != -1) break;  // no such occurrence: the undo ran to its end
          ++deliveries;
          const std::map<std::string, std::string> left = dir.files();
          EXPECT_TRUE(left == converted || left == undone) << where << undo.output;
        }
      }
    }
  }
  printf("undo signal sweep: %d deliveries\n", deliveries);
  EXPECT_GT(deliveries, 60);
}

TEST_F(FaultInjection, DryRunTakesNoLockAndNoLease) {
  // A dry run opens, reads and looks: another program's `flock -n -x` on any file it looks at
  // must not fail meanwhile. A recording, one beside a whole result an interrupted run left, and
  // one whose result awaits its name.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  const std::string converted = pcmHeaderFor(5000) + readFixture("sox_short.s16");
  for (const char* name : {"a.wav", "b.wav", "c.voc"}) writeFile(dir / name, original);
  writeFile(dir / "b.pcm", converted + trailerNaming(dir.path(), "b.wav", "b.wav"));
  writeFile(dir / "c.pcm", converted + trailerNaming(dir.path(), "c.voc", "c.wav"));
  const std::map<std::string, std::string> before = dir.files();
  const std::string log = dir / "trace.log";
  const RunResult run =
      runCommand(dir.path(), {"strace", "-f", "-qq", "-o", log, "-e", "trace=flock,fcntl",
                              KORVANE_BINARY, "--dry-run", "*.wav"});
  EXPECT_NE(run.output.find("would"), std::string::npos) << run.output;
  std::string calls = readFile(log);
  std::filesystem::remove(log);
  EXPECT_EQ(dir.files(), before);
  for (const char* taken : {"flock(", "F_SETLEASE", "F_OFD_SETLK", "F_SETLK"}) {
    EXPECT_EQ(calls.find(taken), std::string::npos) << taken << " in\n" << calls;
  }
}

TEST_F(FaultInjection, TreeRunSaysAFolderItCannotListAndGoesOn) {
  // A folder of the tree whose listing fails (EACCES, as for a folder of another user's): said
  // once with the system's words, not entered, and the rest of the tree is converted; --strict
  // tells it.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  for (const char* name : {"a.wav", "locked/x.wav", "sub/c.wav"}) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    writeFile(dir / name, original);
  }
  const RunResult run =
      runCommand(dir.path(), {"strace", "-qq", "-o", "/dev/null", "-P", dir / "locked", "-e",
                              "trace=openat", "-e", "inject=openat:error=EACCES", KORVANE_BINARY,
                              "-r", "-q", "--strict", "*.wav"});
  EXPECT_NE(run.output.find("Folder 'locked/' cannot be read: Permission denied.\a\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("2 converted, 0 refused, 0 left alone.\n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.exitStatus, 1);
  const std::map<std::string, std::string> left = dir.files();
  EXPECT_EQ(left.at("locked/x.wav"), original);
  EXPECT_EQ(left.count("locked/x.voc"), 0u);
  EXPECT_EQ(left.count("sub/c.voc"), 1u);
}

TEST_F(FaultInjection, SignalOrKillDuringTwoJobsLeavesWhatOneJobLeaves) {
  // -j 2 over two folders, a signal or a kill delivered at every occurrence of the calls that
  // name, rename and remove files, on whichever job's thread makes it: every recording is its
  // original, or its conversion beside its backup; a signal leaves no temporary of either job,
  // and the next run, after a signal or a kill, converts the rest as one job would.
  const std::string original = readFixture("sox_short.wav");
  const std::string converted = pcmHeaderFor(5000) + readFixture("sox_short.s16");
  const std::vector<std::string> recordings = {"a/x", "a/y", "b/x", "b/y"};
  std::map<std::string, std::string> done;
  for (const std::string& r : recordings) {
    done[r + ".wav"] = converted;
    done[r + ".voc"] = original;
  }
  int deliveries = 0;
  for (const char* signal : {"INT", "TERM", "USR1", "KILL"}) {
    for (const char* call : {"linkat", "renameat2", "unlinkat"}) {
      for (int when = 1; when < 20; ++when) {
        const std::string where = std::string(signal) + " at " + call + " " + std::to_string(when);
        ScratchDir dir;
        for (const std::string& r : recordings) {
          std::filesystem::create_directories(std::filesystem::path(dir / r).parent_path());
          writeFile(dir / (r + ".wav"), original);
        }
        const RunResult run = runCommand(
            dir.path(),
            {"strace", "-f", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
             std::string("inject=") + call + ":signal=" + signal + ":when=" + std::to_string(when),
             KORVANE_BINARY, "-r", "-j", "2", "*.wav"});
        if (run.exitStatus != -1) break;  // no such occurrence: the run went to its end
        ++deliveries;
        std::map<std::string, std::string> left = dir.files();
        for (const std::string& r : recordings) {
          const bool asItWas = left[r + ".wav"] == original && left.count(r + ".voc") == 0;
          const bool convertedOne = left[r + ".wav"] == converted && left[r + ".voc"] == original;
          EXPECT_TRUE(asItWas || convertedOne || std::string(signal) == "KILL")
              << where << " " << r;
          left.erase(r + ".wav");
          left.erase(r + ".voc");
        }
        if (std::string(signal) != "KILL") {
          EXPECT_TRUE(left.empty()) << where << ": " << left.begin()->first;
        }
        runCommand(dir.path(), {KORVANE_BINARY, "-r", "*.wav"});
        EXPECT_EQ(dir.files(), done) << where << run.output;
      }
    }
  }
  printf("two-job sweep: %d deliveries\n", deliveries);
  EXPECT_GT(deliveries, 30);
}

TEST_F(FaultInjection, EveryFailedReadIsSaidInTheSystemsWords) {
  // Each read of a conversion, a check and an undo fails (EIO) in turn, on a resampled stereo
  // recording long enough to be decoded on two threads, and read in several reads past the
  // start that a conversion reads at once: a run that meets one says so in the system's words,
  // never as a recording that changed meanwhile, and keeps the original; one that does not meet
  // it (a probe that may fail) ends as a whole run ends.
  const LongRecording f = longRecording("ffmpeg_44k_stereo", 30);
  ASSERT_GT(f.wave.size(), kStartBytes + 2 * kReadBytes);
  const std::map<std::string, std::string> converted = {{"a.wav", f.converted}, {"a.voc", f.wave}};
  struct Mode {
    std::vector<std::string> args;
    const char* done;  // the summary's start where the read that failed did not matter
  };
  const Mode modes[] = {{{"a.wav"}, "1 converted,"},
                        {{"--check", "a.wav"}, "1 match their backups,"},
                        {{"--undo", "a.wav"}, "1 restored,"}};
  const std::regex said(
      "is failed!\a\n'a\\.wav' was not (converted|checked|restored): Input/output error\\.\n|"
      "'a\\.wav' holds its original again; its result, now 'a\\.pcm', could not be read again "
      "and is kept: Input/output error\\.\a\n");
  int failed = 0;
  for (const Mode& mode : modes) {
    const bool conversion = mode.args.size() == 1;
    const auto lay = [&](const ScratchDir& dir) {
      writeFile(dir / "a.wav", f.wave);
      if (!conversion) runKorvane(dir.path(), {"a.wav"});
      ASSERT_EQ(dir.files().at("a.wav"), conversion ? f.wave : f.converted);
    };
    std::vector<std::string> command = {"strace", "-qq", "-o", "", "-e", "trace=pread64"};
    command.push_back(KORVANE_BINARY);
    command.insert(command.end(), mode.args.begin(), mode.args.end());
    ScratchDir probe;
    lay(probe);
    command[3] = probe / "trace";
    runCommand(probe.path(), command);
    const std::string trace = readFile(probe / "trace");
    int reads = 0;
    for (size_t at = trace.find("pread64("); at != std::string::npos;
         at = trace.find("pread64(", at + 1)) {
      ++reads;
    }
    ASSERT_GT(reads, 10) << trace;
    command[3] = "/dev/null";
    command.insert(command.begin() + 6, {"-e", ""});
    for (int when = 1; when <= reads; ++when) {
      ScratchDir dir;
      lay(dir);
      command[7] = "inject=pread64:error=EIO:when=" + std::to_string(when);
      const RunResult run = runCommand(dir.path(), command);
      const std::string where = mode.args[0] + ", read " + std::to_string(when) + ":\n";
      // The loader's own reads of the C library end the process before it is korvane.
      if (run.output.find("Korvane") == std::string::npos) continue;
      const std::map<std::string, std::string> files = dir.files();
      if (run.output.find("Input/output error") == std::string::npos) {
        EXPECT_NE(run.output.find(mode.done), std::string::npos) << where << run.output;
        continue;
      }
      ++failed;
      EXPECT_TRUE(std::regex_search(run.output, said)) << where << run.output;
      EXPECT_EQ(run.output.find(" OK."), std::string::npos) << where << run.output;
      if (conversion) {
        EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.wav", f.wave}})) << where;
      } else if (mode.args[0] == "--check") {
        EXPECT_EQ(files, converted) << where;
      } else {
        const bool kept = (files.count("a.voc") != 0 && files.at("a.voc") == f.wave) ||
                          (files.count("a.wav") != 0 && files.at("a.wav") == f.wave);
        EXPECT_TRUE(kept) << where << run.output;
      }
    }
  }
  printf("read sweep: %d failed reads said\n", failed);
  // Most reads of the three matter: the recording's, the result's and the backup's.
  EXPECT_GT(failed, 50);
}

TEST_F(FaultInjection, KillBetweenTheTwoRenamesIsFinishedByTheNextRun) {
  // Without an exchange (EINVAL), the original is renamed to its backup name and the result to
  // the recording's; killed as the second rename begins (its link: the first link names the
  // temporary, the second is the backup's), the recording's name is empty and a pattern on it
  // matches nothing. The next run must still find the result and put it in place.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  underStrace(dir,
              {"-e", "trace=renameat2,linkat", "-e", "inject=renameat2:error=EINVAL", "-e",
               "inject=linkat:signal=KILL:when=3"},
              "a.wav");
  const std::map<std::string, std::string> left = dir.files();
  ASSERT_EQ(left.count("a.wav"), 0u) << "the kill did not land between the renames";
  ASSERT_EQ(left.count("a.pcm"), 1u);
  const RunResult run = runKorvane(dir.path(), {"*.wav"});
  expectFinished(dir, run, original);
}

// A folder mirrored through FUSE by bindfs, mounted for the test's lifetime; not mounted where
// bindfs or /dev/fuse is missing.
class BindMount {
 public:
  explicit BindMount(const ScratchDir& dir) : source_(dir / "source"), mirror_(dir / "mirror") {
    std::filesystem::create_directory(source_);
    std::filesystem::create_directory(mirror_);
    mounted_ = runCommand(".", {"bindfs", source_, mirror_}).exitStatus == 0;
  }
  ~BindMount() {
    if (mounted_) runCommand(".", {"fusermount", "-u", mirror_});
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& mirror() const { return mirror_; }
  // The files as they stand on the disk below, not as FUSE last described them. A file removed
  // while open stays as ".fuse_hidden…" until its last close reaches bindfs, which may be just
  // after a run has ended: that is FUSE's, not a run's.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(source_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(".fuse_hidden", 0) != 0) found[name] = readFile(entry.path().string());
    }
    return found;
  }

 private:
  std::string source_;
  std::string mirror_;
  bool mounted_ = false;
};

TEST_F(FaultInjection, KillOnFuseIsHealedByTheRunRightAfter) {
  // FUSE keeps a name's attributes for about a second, and a second hard link is another inode
  // to it: a run right after a kill read the temporary's size as it was when linked, found no
  // trailer and left 'a.wav' missing or its result "not a file Korvane left". bindfs, like exFAT
  // through FUSE, takes no rename flags: every step of the order without an exchange is here.
  struct KillPoint {
    const char* call;
    int when;
  };
  const KillPoint points[] = {{"linkat", 1},    {"linkat", 2},    {"linkat", 3},
                              {"unlinkat", 1},  {"unlinkat", 2},  {"unlinkat", 3},
                              {"renameat2", 2}, {"renameat2", 3}, {"fchmod", 1}};
  const std::string original = readFixture("sox_short.wav");
  const std::map<std::string, std::string> converted = {
      {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")}, {"a.voc", original}};
  for (const KillPoint& point : points) {
    const std::string where = std::string(point.call) + " " + std::to_string(point.when);
    ScratchDir dir;
    BindMount mount(dir);
    if (!mount.mounted()) GTEST_SKIP() << "bindfs could not mount a folder here";
    writeFile(mount.mirror() + "/a.wav", original);
    const std::string call = point.call;
    runCommand(mount.mirror(),
               {"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                "inject=" + call + ":signal=KILL:when=" + std::to_string(point.when),
                KORVANE_BINARY, "a.wav"});
    const RunResult rerun = runKorvane(mount.mirror(), {"a.wav"});
    EXPECT_EQ(rerun.summary, "1 converted, 0 refused, 0 left alone.\n") << where << rerun.output;
    EXPECT_EQ(mount.files(), converted) << where;
  }
}

TEST_F(FaultInjection, SecondRunOnFuseLeavesALiveRunsTemporaryAlone) {
  // On FUSE (bindfs) a lock taken through one hard-link name is not seen through another. A run
  // that made its temporary under the scratch name and then linked it to the temporary name
  // must hold its lock through that name too, or a second run takes it for a killed run's,
  // removes it and converts, and the first then takes the second's result for its own.
  ScratchDir dir;
  BindMount mount(dir);
  if (!mount.mounted()) GTEST_SKIP() << "bindfs could not mount a folder here";
  const std::string original = manyTinyBlocks();
  writeFile(mount.mirror() + "/a.wav", original);
  const Child first = startKorvane(mount.mirror(), "a.wav");
  ASSERT_TRUE(waitForFile(mount.mirror() + "/a.pcm"));
  const RunResult second = runKorvane(mount.mirror(), {"a.wav"});
  EXPECT_NE(second.output.find("'a.wav' is being converted by another run of Korvane"),
            std::string::npos)
      << second.output;
  const Finished end = drain(first);
  EXPECT_EQ(end.console.substr(end.console.size() - 5), " OK.\n");
  // As the same conversion leaves it on a local disk.
  ScratchDir local;
  writeFile(local / "a.wav", original);
  runKorvane(local.path(), {"a.wav"});
  EXPECT_TRUE(mount.files() == local.files());
}

TEST_F(FaultInjection, LeftoverIsFinishedWhereTheFileSystemHasNoLocks) {
  // Killed after the exchange; the next run on a file system whose locks all
  // fail (NFS without its lock service: ENOLCK) must still finish it, not call it another
  // run's for ever.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  killAfterTheExchange(dir, original);
  ASSERT_EQ(dir.files().count("a.pcm"), 1u) << "the kill did not land after the exchange";
  const RunResult run =
      underStrace(dir, {"-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"}, "a.wav");
  expectFinished(dir, run, original);
}

TEST_F(FaultInjection, BlockAddedJustBeforeTheResultGoesInPlaceIsNeverReportedOk) {
  // A recorder adds a block after the last check of the recording, while the step that puts the
  // result in place is held back by a second (with the exchange, its renameat2; without, the
  // link that makes the second rename). The result would miss the block: it must not go in.
  for (const bool exchange : {true, false}) {
    SCOPED_TRACE(exchange ? "with the exchange" : "renames in turn");
    ScratchDir dir;
    const std::string original = readFixture("sox_short.wav");
    const std::string block = original.substr(original.size() - 256);
    writeFile(dir / "a.wav", original);
    std::vector<std::string> command = {"strace", "-qq", "-o", "/dev/null"};
    if (exchange) {
      command.insert(command.end(), {"-e", "inject=renameat2:delay_enter=1000000:when=1"});
    } else {
      command.insert(command.end(), {"-e", "inject=renameat2:error=EINVAL", "-e",
                                     "inject=linkat:delay_enter=1000000:when=3"});
    }
    command.insert(command.end(), {KORVANE_BINARY, "a.wav"});
    // The recorder waits for the step to begin, then adds the block where the recording
    // stands: still under its name before the exchange, under its backup name alone between
    // the renames.
    writeFile(dir / "block", block);
    const std::string recorder = std::string("for i in $(seq 400); do if ") +
                                 (exchange ? "[ -e a.voc ]" : "[ ! -e a.wav ]") +
                                 "; then break; fi; sleep 0.01; done; cat block >> " +
                                 (exchange ? "a.wav" : "a.voc") + "; rm block";
    std::vector<std::string> shell = {"sh", "-c", "(" + recorder + ") & \"$0\" \"$@\"; wait"};
    shell.insert(shell.end(), command.begin(), command.end());
    const RunResult run = runCommand(dir.path(), shell);
    EXPECT_EQ(run.output.find(" OK."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("it was changed or replaced while it was converted"),
              std::string::npos)
        << run.output;
    const std::map<std::string, std::string> expected = {{"a.wav", original + block}};
    EXPECT_EQ(dir.files(), expected);
  }
}

TEST_F(FaultInjection, RewriteThatPutsTheTimesBackJustBeforeTheExchangeIsNeverReportedOk) {
  // The recording is rewritten in place after the last check, with its size and times put back,
  // while the exchange is held back by a second: the result would be the conversion of data
  // that no longer exists. Nothing the system may refuse (an inotify watch, once the user's
  // instances are used up) may be what sees it.
  const std::string original = readFixture("sox_short.wav");
  std::string rewritten = original;
  rewritten[100] = 'X';
  for (const std::string refused : {"", "inotify_init1", "inotify_add_watch"}) {
    SCOPED_TRACE(refused);
    ScratchDir dir;
    writeFile(dir / "a.wav", original);
    const std::string recorder =
        "for i in $(seq 400); do if [ -e a.voc ]; then break; fi; sleep 0.01; done; "
        "touch -r a.wav times; printf X | dd of=a.wav bs=1 seek=100 conv=notrunc 2>/dev/null; "
        "touch -r times a.wav; rm times";
    std::vector<std::string> command = {
        "sh",        "-c", "(" + recorder + ") & \"$0\" \"$@\"; wait",   "strace", "-qq", "-o",
        "/dev/null", "-e", "inject=renameat2:delay_enter=1000000:when=1"};
    if (!refused.empty())
      command.insert(command.end(), {"-e", "inject=" + refused + ":error=EMFILE"});
    command.insert(command.end(), {KORVANE_BINARY, "a.wav"});
    const RunResult run = runCommand(dir.path(), command);
    EXPECT_EQ(run.output.find(" OK."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("it was changed or replaced while it was converted"),
              std::string::npos)
        << run.output;
    const std::map<std::string, std::string> expected = {{"a.wav", rewritten}};
    EXPECT_EQ(dir.files(), expected);
  }
}

TEST_F(FaultInjection, RewriteThroughAMappingWhileLinkedIsNeverReportedOk) {
  // A program that maps the recording shared and changes a byte through the mapping, puts its
  // times back and gives it a new hard link (a `cp -al` snapshot), while the exchange is held
  // back: no write call is made, and the link's change of the change time hides the rewrite's.
  // A short recording is compared with the bytes read at first; a long one (past 256 KiB) with
  // the hash of what was decoded, changed near its end.
  const std::string shortOne = readFixture("sox_short.wav");
  const std::string longOne = longRecording("ffmpeg_44k_stereo", 30).wave;
  ASSERT_GT(longOne.size(), 256u * 1024);
  for (const auto& [original, at] :
       {std::pair{shortOne, size_t{100}}, std::pair{longOne, longOne.size() - 100}}) {
    SCOPED_TRACE(original.size());
    ScratchDir dir;
    writeFile(dir / "a.wav", original);
    const pid_t rewriter = fork();
    ASSERT_GE(rewriter, 0);
    if (rewriter == 0) {
      for (int i = 0; i < 4000 && !fileExists(dir / "a.voc"); ++i) usleep(1000);
      const int fd = open((dir / "a.wav").c_str(), O_RDWR);
      struct stat before;
      if (fd < 0 || fstat(fd, &before) != 0) _exit(1);
      void* mapped = mmap(nullptr, static_cast<size_t>(before.st_size), PROT_READ | PROT_WRITE,
                          MAP_SHARED, fd, 0);
      if (mapped == MAP_FAILED) _exit(1);
      static_cast<char*>(mapped)[at] ^= 0x5A;
      msync(mapped, static_cast<size_t>(before.st_size), MS_SYNC);
      munmap(mapped, static_cast<size_t>(before.st_size));
      const timespec times[2] = {before.st_atim, before.st_mtim};
      futimens(fd, times);
      close(fd);
      _exit(link((dir / "a.wav").c_str(), (dir / "snapshot").c_str()) == 0 ? 0 : 1);
    }
    const RunResult run = runCommand(
        dir.path(), {"strace", "-qq", "-o", "/dev/null", "-e",
                     "inject=renameat2:delay_enter=1000000:when=1", KORVANE_BINARY, "a.wav"});
    int status = 0;
    waitpid(rewriter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the rewrite was not made";
    EXPECT_EQ(run.output.find(" OK."), std::string::npos) << run.output.substr(0, 2000);
    std::string rewritten = original;
    rewritten[at] ^= 0x5A;
    const std::map<std::string, std::string> expected = {{"a.wav", rewritten},
                                                         {"snapshot", rewritten}};
    EXPECT_TRUE(dir.files() == expected);
  }
}

// Two runs on "rec001" and "rec002", which share the backup name "recvoc", on a file system
// without hard links or rename flags; the first held for `delay` microseconds in its rename to
// that name.
void twoRunsShareABackupName(const char* delay) {
  ScratchDir dir;
  const std::string first = readFixture("sox_short.wav");
  const std::string second = readFixture("sox_speech.wav");
  writeFile(dir / "rec001", first);
  writeFile(dir / "rec002", second);
  const std::string noLinks =
      "-e trace=newfstatat,renameat,renameat2,linkat -e inject=renameat2:error=EINVAL "
      "-e inject=linkat:error=EPERM";
  const std::string firstIsWhole =
      "[ \"$(stat -c %s rec001.pcm 2>/dev/null || echo 0)\" -gt 1000 ] && "
      "tail -c 64 rec001.pcm | grep -qa KRVNmrk2";
  const std::string script = "strace -qq -o /dev/null " + noLinks +
                             " -e inject=renameat:delay_enter=" + std::string(delay) +
                             ":when=2 \"$0\" rec001 > first.out & "
                             "for i in $(seq 1000); do " +
                             firstIsWhole +
                             " && break; sleep 0.01; done; "
                             "strace -qq -o /dev/null " +
                             noLinks +
                             " \"$0\" rec002 > second.out; wait; "
                             "cat first.out second.out; rm first.out second.out";
  const RunResult run = runCommand(dir.path(), {"sh", "-c", script, KORVANE_BINARY});
  const std::string firstConverted = pcmHeaderFor(5000) + readFixture("sox_short.s16");
  const std::string speech = readFixture("sox_speech.s16");
  const std::string secondConverted = pcmHeaderFor(static_cast<uint32_t>(speech.size())) + speech;
  const std::map<std::string, std::string> firstWon = {
      {"rec001", firstConverted}, {"recvoc", first}, {"rec002", second}};
  const std::map<std::string, std::string> secondWon = {
      {"rec001", first}, {"recvoc", second}, {"rec002", secondConverted}};
  const std::map<std::string, std::string> after = dir.files();
  EXPECT_TRUE(after == firstWon || after == secondWon) << run.output;
  EXPECT_NE(run.output.find("Backup 'recvoc' already exists!"), std::string::npos) << run.output;
}

TEST_F(FaultInjection, TwoRunsWhoseRecordingsShareABackupNameLoseNeitherWithoutLinks) {
  // exFAT through FUSE: no hard links and no rename flags. "rec001" and "rec002" both keep their
  // original as "recvoc". The first run is held in its rename to that name (its second rename:
  // the first names its temporary), after it found the name free; the second starts once the
  // first has finished its result, and runs to its end meanwhile. Whichever gets the name, the
  // other must find it taken, however long the first is held: 12 s is longer than any wait
  // for a lock, at every step of the second run, could sensibly be.
  for (const char* delay : {"3000000", "12000000"}) {
    SCOPED_TRACE(delay);
    twoRunsShareABackupName(delay);
  }
}

TEST_F(FaultInjection, LockOfAnotherProgramOnTheFolderIsNeverTakenOrWaitedFor) {
  // `flock DIR korvane ...`, the usual way to keep two jobs off one folder: korvane must take no
  // lock on the folder, neither waiting for the one its parent holds nor going on without it.
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "a.wav", original);
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  const std::string script = "flock . strace -qq -y -o ../trace." + std::to_string(getpid()) +
                             " -e trace=flock,renameat2,linkat -e inject=renameat2:error=EINVAL "
                             "-e inject=linkat:error=EPERM \"$0\" '*.wav'";
  const RunResult run = runCommand(dir.path(), {"sh", "-c", script, KORVANE_BINARY});
  const std::string tracePath = folder + "/../trace." + std::to_string(getpid());
  const std::string trace = readFile(tracePath);
  std::remove(tracePath.c_str());
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.rfind("flock(", 0) == 0 && line.find("<" + folder + ">") != std::string::npos)
        << line;
  }
  const std::map<std::string, std::string> expected = {
      {"a.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")}, {"a.voc", original}};
  EXPECT_EQ(dir.files(), expected) << run.output;
}

TEST_F(FaultInjection, FullDiskLeavesTheRecordingThatDoesNotFit) {
  ScratchDir dir;
  ScratchDir mount;
  writeFile(dir / "a.wav", readFixture("sox_speech.wav"));  // 38 KB of output: does not fit
  writeFile(dir / "b.wav", readFixture("sox_short.wav"));   // 5 KB of output: fits
  ASSERT_EQ(system(("mkdir -p " + dir.path() + "/after").c_str()), 0);
  // A tiny tmpfs in a private mount namespace; the files are copied out before it goes.
  const std::string script =
      "set -e; mount -t tmpfs -o size=32k tmpfs \"$1\"; cp \"$2\"/a.wav \"$2\"/b.wav \"$1\"; "
      "cd \"$1\"; \"$3\" '*.wav'; cp -p \"$1\"/* \"$2\"/after/";
  const RunResult run = runCommand(dir.path(), {"unshare", "-rm", "sh", "-c", script, "sh",
                                                mount.path(), dir.path(), KORVANE_BINARY});
  if (run.exitStatus != 0 && run.output.find("a.wav") == std::string::npos) {
    GTEST_SKIP() << "no user namespace with tmpfs here; the RLIMIT_FSIZE test covers this";
  }
  EXPECT_NE(run.output.find(" Write 'a.pcm' is failed!\a\n"), std::string::npos) << run.output;
  const std::map<std::string, std::string> expected = {
      {"a.wav", readFixture("sox_speech.wav")},
      {"b.wav", pcmHeaderFor(5000) + readFixture("sox_short.s16")},
      {"b.voc", readFixture("sox_short.wav")}};
  std::map<std::string, std::string> after;
  for (const auto& [name, bytes] : dir.files()) {
    if (name.rfind("after/", 0) == 0) after[name.substr(6)] = bytes;
  }
  EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace korvane
