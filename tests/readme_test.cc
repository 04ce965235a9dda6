// The README's recipes for trees and many machines, each run exactly as the README prints it
// (label "docs"): a change to the README that breaks one fails here.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace korvane {
namespace {

// The README's recipes for a whole tree, each line of its block run exactly as printed (only
// /archive standing for a scratch tree, and korvane found on PATH), must convert every
// recording of the tree and nothing else.
TEST(EndToEndPosix, TreeRecipesRunAsTheReadmePrintsThem) {
  const std::string readme = readFile(std::string(KORVANE_TEST_DATA) + "/../../README.md");
  const size_t section = readme.find("## Many folders, many cores, many machines");
  ASSERT_NE(section, std::string::npos);
  // The section's first two blocks: the one run over the tree, then a run per folder.
  std::vector<std::string> recipes;
  size_t close = section;
  for (int block = 0; block < 2; ++block) {
    const size_t open = readme.find("```\n", close + 3) + 4;
    close = readme.find("```", open);
    for (size_t at = open; at < close;) {
      const size_t end = readme.find('\n', at);
      recipes.push_back(readme.substr(at, end - at));
      at = end + 1;
    }
  }
  ASSERT_EQ(recipes.size(), 3u);
  if (runCommand(".", {"parallel", "--version"}).exitStatus != 0) {
    GTEST_SKIP() << "GNU parallel is not installed: the README's tree recipes need it";
  }
  const std::string binary = KORVANE_BINARY;
  const std::string path = "PATH=" + binary.substr(0, binary.rfind('/')) + ":" + getenv("PATH");
  for (std::string recipe : recipes) {
    SCOPED_TRACE(recipe);
    ScratchDir dir;
    const std::string tree = dir / "archive";
    std::map<std::string, std::string> expected;
    for (const std::string folder : {"", "/2025", "/2025/may", "/2026 field"}) {
      ASSERT_EQ(system(("mkdir -p '" + tree + folder + "'").c_str()), 0);
      for (const std::string name : {"a.wav", "b.wav"}) {
        writeFile(tree + folder + "/" + name, readFixture("sox_short.wav"));
        const std::string base = "archive" + folder + "/" + name.substr(0, 1);
        expected[base + ".wav"] = expectedOutput("sox_short");
        expected[base + ".voc"] = readFixture("sox_short.wav");
      }
    }
    writeFile(tree + "/notes.txt", "not a recording");
    expected["archive/notes.txt"] = "not a recording";
    for (size_t at = recipe.find("/archive"); at != std::string::npos;
         at = recipe.find("/archive", at + tree.size())) {
      recipe.replace(at, 8, tree);
    }
    runCommand(dir.path(), {"env", path, "sh", "-c", recipe});
    std::map<std::string, std::string> files = dir.files();
    // The one run over the tree logs one summary that counts every folder.
    const auto log = files.find("archive/korvane.log");
    if (log != files.end()) {
      const std::string summary = "8 converted, 0 refused, 0 left alone.\n";
      EXPECT_EQ(log->second.substr(log->second.size() - summary.size()), summary) << log->second;
      files.erase(log);
    }
    for (const auto& [name, bytes] : expected) {
      const auto found = files.find(name);
      EXPECT_TRUE(found != files.end() && found->second == bytes) << name;
    }
    EXPECT_EQ(files.size(), expected.size());
  }
}

// An sshd on the loopback address for the length of a test, which logs this user in with a key
// of its own and gives the commands it runs `path`: the README's recipe for many machines then
// runs over ssh as printed.
class LoopbackSshd {
 public:
  LoopbackSshd(const std::string& folder, const std::string& path) : folder_(folder) {
    if (access("/usr/sbin/sshd", X_OK) != 0 ||
        runCommand(folder, {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "hostkey"})
                .exitStatus != 0 ||
        runCommand(folder, {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", "id"})
                .exitStatus != 0) {
      return;
    }
    writeFile(folder + "/authorized_keys", readFile(folder + "/id.pub"));
    // Its privilege separation folder, which only the service's start makes.
    if (getuid() == 0) mkdir("/run/sshd", 0755);
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
      port_ = 20000 + (getpid() * 7 + attempt * 1009) % 30000;
      writeFile(folder + "/sshd_config",
                "ListenAddress 127.0.0.1\nPort " + std::to_string(port_) + "\nHostKey " + folder +
                    "/hostkey\nAuthorizedKeysFile " + folder + "/authorized_keys\nPidFile " +
                    folder +
                    "/sshd.pid\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                    "PermitRootLogin prohibit-password\nSetEnv PATH=" +
                    path + "\n");
      running_ = runCommand(folder, {"/usr/sbin/sshd", "-f", folder + "/sshd_config", "-E",
                                     folder + "/sshd.log"})
                         .exitStatus == 0 &&
                 runCommand(folder, {"ssh", "-F", config(), "host1", "true"}).exitStatus == 0;
      if (!running_) stop();
    }
  }
  ~LoopbackSshd() { stop(); }

  bool running() const { return running_; }

  // Names host1 and host2 for it.
  std::string config() {
    const std::string file = folder_ + "/ssh_config";
    writeFile(file, "Host host1 host2\n  HostName 127.0.0.1\n  Port " + std::to_string(port_) +
                        "\n  IdentityFile " + folder_ +
                        "/id\n  IdentitiesOnly yes\n"
                        "  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                        "  BatchMode yes\n  LogLevel ERROR\n");
    return file;
  }

 private:
  void stop() {
    const std::string pid = readFile(folder_ + "/sshd.pid");
    if (!pid.empty()) kill(std::stoi(pid), SIGTERM);
    unlink((folder_ + "/sshd.pid").c_str());
  }

  std::string folder_;
  int port_ = 0;
  bool running_ = false;
};

// The README's recipe for a log in each folder, run as printed: every folder that holds a
// recording gets a log that ends in its summary, and no other folder gets one.
TEST(EndToEndPosix, PerFolderLogRecipeLogsOnlyWhereThereAreRecordings) {
  const std::string readme = readFile(std::string(KORVANE_TEST_DATA) + "/../../README.md");
  const size_t section = readme.find("a log of its own");
  ASSERT_NE(section, std::string::npos);
  const size_t open = readme.find("```\n", section) + 4;
  std::string recipe = readme.substr(open, readme.find('\n', open) - open);
  const std::string binary = KORVANE_BINARY;
  const std::string path = "PATH=" + binary.substr(0, binary.rfind('/')) + ":" + getenv("PATH");
  ScratchDir dir;
  const std::string tree = dir / "archive";
  std::map<std::string, std::string> expected;
  for (const std::string folder : {"", "/2025", "/2025/may", "/2026 field"}) {
    ASSERT_EQ(system(("mkdir -p '" + tree + folder + "'").c_str()), 0);
    for (const std::string name : {"a.wav", "B.WAV"}) {
      writeFile(tree + folder + "/" + name, readFixture("sox_short.wav"));
    }
  }
  for (const std::string folder : {"/empty", "/notes only"}) {
    ASSERT_EQ(system(("mkdir -p '" + tree + folder + "'").c_str()), 0);
  }
  writeFile(tree + "/notes only/notes.txt", "not a recording");
  for (size_t at = recipe.find("/archive"); at != std::string::npos;
       at = recipe.find("/archive", at + tree.size())) {
    recipe.replace(at, 8, tree);
  }
  SCOPED_TRACE(recipe);
  runCommand(dir.path(), {"env", path, "sh", "-c", recipe});
  std::vector<std::string> logs;
  for (const auto& [name, bytes] : dir.files()) {
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "/korvane.log") != 0) continue;
    logs.push_back(name);
    std::string console = bytes;
    EXPECT_EQ(takeSummary(console), "2 converted, 0 refused, 0 left alone.\n") << name;
    EXPECT_EQ(console.rfind(kBanner, 0), 0u) << name;
  }
  const std::vector<std::string> expectedLogs = {
      "archive/2025/korvane.log", "archive/2025/may/korvane.log", "archive/2026 field/korvane.log",
      "archive/korvane.log"};
  EXPECT_EQ(logs, expectedLogs);
}

// The README's recipe for many machines (GNU parallel over ssh, the archive on a file system
// both hosts share), run as printed with host1 and host2 both this machine's loopback sshd.
TEST(EndToEndPosix, RecipeForManyMachinesRunsAsTheReadmePrintsIt) {
  const std::string readme = readFile(std::string(KORVANE_TEST_DATA) + "/../../README.md");
  const size_t begin = readme.find("`find /archive -type d | parallel -S host1,host2");
  ASSERT_NE(begin, std::string::npos);
  std::string recipe = readme.substr(begin + 1, readme.find('`', begin + 1) - begin - 1);
  if (runCommand(".", {"parallel", "--version"}).exitStatus != 0) {
    GTEST_SKIP() << "GNU parallel is not installed: the README's recipe needs it";
  }
  ScratchDir dir;
  const std::string binary = KORVANE_BINARY;
  const std::string path = binary.substr(0, binary.rfind('/')) + ":/usr/bin:/bin";
  LoopbackSshd sshd(dir.path(), path);
  if (!sshd.running()) {
    GTEST_SKIP() << "no sshd could be started on the loopback address (openssh-server)";
  }
  const std::string tree = dir / "archive";
  std::map<std::string, std::string> expected;
  for (const std::string folder : {"", "/2025", "/2025/may", "/2026 field"}) {
    ASSERT_EQ(system(("mkdir -p '" + tree + folder + "'").c_str()), 0);
    writeFile(tree + folder + "/a.wav", readFixture("sox_short.wav"));
    expected["archive" + folder + "/a.wav"] = expectedOutput("sox_short");
    expected["archive" + folder + "/a.voc"] = readFixture("sox_short.wav");
  }
  recipe.replace(recipe.find("/archive"), 8, tree);
  const RunResult run =
      runCommand(dir.path(), {"env", "PARALLEL_SSH=ssh -F " + sshd.config(), "sh", "-c", recipe});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  std::map<std::string, std::string> files;
  for (const auto& [name, bytes] : dir.files()) {
    if (name.rfind("archive", 0) == 0) files[name] = bytes;
  }
  EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace korvane
