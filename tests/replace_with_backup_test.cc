// The last step of a conversion on real files: the result goes in only if the input's name
// still names the file that was read, unchanged.
#include "in_place/replace_with_backup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pipeline/content_hash.h"
#include "platform/file_io.h"
#include "test_support.h"

namespace korvane {
namespace {

const std::string kRecording = "the recording as it was read";
// A result begins where the temporary's mark stood.
const std::string kResult = std::string(kMarkBytes, 'h') + "its conversion";

// Each row names its test through PrintTo and the suite's name generator. Its change runs after
// the result is complete and before the replacement. Its after map lists every file left, so the
// a.pcm temporary must be gone and no a.voc backup may appear.
struct ChangeRow {
  std::string what;
  std::function<void(const ScratchDir&)> change;
  std::map<std::string, std::string> after;  // every file afterwards
};

// Lets gtest show a failing row by its name rather than by the bytes of its std::function.
void PrintTo(const ChangeRow& row, std::ostream* os) {
  *os << row.what;
}

// The recording's bytes as they were read, compared again as a run compares them.
class ReadContent : public ContentCheck {
 public:
  // Hashes the whole file through the held descriptor at the size it had when opened. unchanged()
  // later hashes that same range again through the same descriptor.
  explicit ReadContent(int fd) : fd_(fd) {
    platform::FileInfo info;
    EXPECT_TRUE(platform::describeOpen(fd, info));
    size_ = info.size;
    EXPECT_TRUE(hashFileRange(fd, 0, size_, hash_));
  }
  // False if hashing fails or the new hash differs from the one taken at construction.
  bool unchanged() const override {
    ContentHash again;
    return hashFileRange(fd_, 0, size_, again) && again.value() == hash_.value();
  }

 private:
  // Borrowed: Scene::recording owns this descriptor.
  int fd_;
  uint64_t size_ = 0;
  ContentHash hash_;
};

// A recording, described as korvane does when it opens it, and its result written as korvane
// writes it.
struct Scene {
  platform::Folder folder;
  platform::FileInfo info{};
  Temporary temporary;
  platform::File recording;
  // Declared after recording, so members destroyed in reverse order drop this hasher before the
  // descriptor it reads.
  std::unique_ptr<ReadContent> written;
  ~Scene() { platform::closeFolder(folder); }
};

// The order mirrors a run: the input is opened and hashed before its id is taken and the temporary
// is created. The body goes in after the mark's bytes, then complete() writes the header and names
// a.wav. A failed ASSERT here only leaves this helper.
void recordingAndResult(const ScratchDir& dir, Scene& scene) {
  writeFile(dir / "a.wav", kRecording);
  ASSERT_EQ(platform::openFolder(dir.path() + "/", scene.folder), platform::FolderStatus::kOpened);
  // Held open, its bytes hashed as they were read, as a run holds its recording.
  platform::Opened opened = platform::openInput(scene.folder, "a.wav");
  scene.recording = std::move(opened.file);
  scene.info = opened.info;
  ASSERT_TRUE(scene.recording.valid());
  scene.written = std::make_unique<ReadContent>(scene.recording.get());
  RecordingId id;
  ASSERT_TRUE(identify(scene.recording.get(), scene.info, id));
  // The temporary is named a.pcm and tied to the recording's id, so the replacement can compare
  // the two.
  ASSERT_EQ(scene.temporary.create(scene.folder, "a.pcm", id).failure, platform::Failure::kNone);
  const std::string body = kResult.substr(kMarkBytes);
  ASSERT_TRUE(platform::writeAll(scene.temporary.fd(), body.data(), body.size()));
  uint8_t header[kPcmHeaderBytes];
  std::memcpy(header, kResult.data(), sizeof header);
  ASSERT_TRUE(
      scene.temporary.complete(header, kResult.size() - sizeof header, "a.wav", scene.info));
}

class InputChanged : public testing::TestWithParam<ChangeRow> {};

TEST_P(InputChanged, AbandonsTheResultAndRenamesNothing) {
  ScratchDir dir;
  Scene scene;
  recordingAndResult(dir, scene);
  GetParam().change(dir);
  // Capturing stdout shows that replaceWithBackup prints nothing itself, even when it gives up.
  testing::internal::CaptureStdout();
  const Outcome outcome = replaceWithBackup(scene.folder, namesOf("a.wav", "a.pcm"),
                                            scene.temporary, scene.info, *scene.written);
  // Said by the reporter, from the outcome alone.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(outcome.kind, Outcome::Kind::kChangedMeanwhile);
  EXPECT_EQ(outcome.file, dir / "a.wav");
  // No backup name, because nothing was renamed.
  EXPECT_EQ(outcome.keptAs, "");
  EXPECT_EQ(dir.files(), GetParam().after);
}

// Sets both the access and the modification time to the same whole second.
void setModified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, InputChanged,
    testing::Values(
        ChangeRow{"ReplacedByAnotherFile",
                  [](const ScratchDir& dir) {
                    // Same bytes but a different file under the name, so equal content alone must
                    // not pass.
                    writeFile(dir / "other", kRecording);
                    ASSERT_EQ(rename((dir / "other").c_str(), (dir / "a.wav").c_str()), 0);
                  },
                  {{"a.wav", kRecording}}},
        ChangeRow{"Grown",
                  [](const ScratchDir& dir) { writeFile(dir / "a.wav", kRecording + "!"); },
                  {{"a.wav", kRecording + "!"}}},
        ChangeRow{"RewrittenInPlace",
                  [](const ScratchDir& dir) {
                    // The text has the recording's length, so only the content and the
                    // modification time tell the change.
                    writeFile(dir / "a.wav", "THE RECORDING AS IT WAS READ");
                    setModified(dir / "a.wav", 1000000000);
                  },
                  {{"a.wav", "THE RECORDING AS IT WAS READ"}}},
        // Its size and times put back while a name is added elsewhere, which hides the change
        // of its change time.
        ChangeRow{"RewrittenWithItsTimesPutBackWhileLinked",
                  [](const ScratchDir& dir) {
                    // The stat is taken before the change so its access and modification times can
                    // be put back afterwards.
                    struct stat before;
                    ASSERT_EQ(stat((dir / "a.wav").c_str(), &before), 0);
                    const int fd = open((dir / "a.wav").c_str(), O_WRONLY);
                    ASSERT_GE(fd, 0);
                    // Writing 'T' over the first 't' keeps the size. With the times restored
                    // below, only the content hash is left to catch the change.
                    ASSERT_EQ(pwrite(fd, "T", 1, 0), 1);
                    close(fd);
                    ASSERT_EQ(link((dir / "a.wav").c_str(), (dir / "elsewhere").c_str()), 0);
                    const timespec times[2] = {before.st_atim, before.st_mtim};
                    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "a.wav").c_str(), times, 0), 0);
                  },
                  {{"a.wav", "The recording as it was read"},
                   {"elsewhere", "The recording as it was read"}}},
        ChangeRow{"Removed", [](const ScratchDir& dir) { unlink((dir / "a.wav").c_str()); }, {}},
        ChangeRow{"ReplacedByALink",
                  [](const ScratchDir& dir) {
                    // The bytes that were read survive as kept, while a.wav becomes a symbolic
                    // link to them.
                    ASSERT_EQ(rename((dir / "a.wav").c_str(), (dir / "kept").c_str()), 0);
                    ASSERT_EQ(symlink("kept", (dir / "a.wav").c_str()), 0);
                  },
                  {{"kept", kRecording}}}),
    [](const auto& info) { return info.param.what; });

// With no change in between, the result replaces a.wav, the recording moves to a.voc, and ended()
// stays false so the run goes on.
TEST(InputUnchanged, ResultTakesItsNameAndTheInputItsBackupName) {
  ScratchDir dir;
  Scene scene;
  recordingAndResult(dir, scene);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(replaceWithBackup(scene.folder, namesOf("a.wav", "a.pcm"), scene.temporary,
                                 scene.info, *scene.written)
                   .ended());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::map<std::string, std::string> expected = {{"a.wav", kResult}, {"a.voc", kRecording}};
  EXPECT_EQ(dir.files(), expected);
}

}  // namespace
}  // namespace korvane
