/*
 * Test helpers that read and write files, give each test a self-removing scratch folder, run
 * korvane or another command and capture its standard output, and build or take apart WAV bytes. A
 * test usually builds an input with makeWave, manyTinyBlocks or recordingOfBlocks, writes it into
 * a ScratchDir and calls runKorvane. It then compares ScratchDir::files() and the console text
 * with what expectedOutput and convertedLines derive from the committed fixtures. runKorvane goes
 * through runCommand, which normalises line endings, and then takeSummary, which splits the
 * closing count line off the console text.
 */
#include "test_support.h"

#include "in_place/temporary.h"
#include "platform/file_io.h"
#include "platform/folder.h"
#include "resample/resampler.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace korvane {

namespace fs = std::filesystem;

// Reads in binary so no line endings are translated, and throws when the file cannot be opened.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Truncates any earlier content; the stream state checked afterwards covers both a failed open and
// a failed write.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// symlink_status examines the link itself, so a dangling symbolic link still counts as existing.
bool fileExists(const std::string& path) {
  std::error_code ignored;
  return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::string readFixture(const std::string& name) {
  return readFile(std::string(KORVANE_TEST_DATA) + "/" + name);
}

Files shortRecordingOriginal() {
  return {{"a.wav", readFixture("sox_short.wav")}, {"notes.txt", "mine"}};
}

// The state after a successful conversion: the result takes the recording's name, the original is
// kept as a.voc, and notes.txt is untouched.
Files shortRecordingConverted() {
  return {{"a.wav", expectedOutput("sox_short")},
          {"a.voc", readFixture("sox_short.wav")},
          {"notes.txt", "mine"}};
}

// The final return is only reached for a value outside the four enumerators.
const char* nameOf(Renames renames) {
  switch (renames) {
    case Renames::kAll:
      return "every rename";
    case Renames::kLinkThenUnlink:
      return "link then unlink";
    case Renames::kNoLinks:
      return "no links";
    case Renames::kClaims:
      return "claims";
  }
  return "";
}

bool refusingRenameUnsupported(Renames renames) {
  return renames == Renames::kLinkThenUnlink || renames == Renames::kClaims;
}

bool linksUnsupported(Renames renames) {
  return renames == Renames::kNoLinks || renames == Renames::kClaims;
}

// Reports the same Renames values as linksUnsupported.
bool unnamedFilesUnsupported(Renames renames) {
  return linksUnsupported(renames);
}

// Only needsScratch is set; every other field keeps its default.
platform::Created madeOnlyByName() {
  platform::Created created;
  created.needsScratch = true;
  return created;
}

bool exchangeUnsupported(Renames renames) {
  return renames != Renames::kAll;
}

// True when the untouched recording survives under either name and notes.txt still reads "mine".
// For example, a.voc holding the original passes whatever a.wav holds.
bool shortRecordingKept(const Files& files) {
  const std::string recording = readFixture("sox_short.wav");
  const auto holds = [&files, &recording](const char* name) {
    const auto found = files.find(name);
    return found != files.end() && found->second == recording;
  };
  const auto notes = files.find("notes.txt");
  return (holds("a.wav") || holds("a.voc")) && notes != files.end() && notes->second == "mine";
}

// Describes each file for a failure message, in key order, such as "a.wav: the result; a.voc: the
// original; ". The fixture is read again for every file.
std::string saidOf(const Files& files) {
  std::string words;
  for (const auto& [name, bytes] : files) {
    std::string what = std::to_string(bytes.size()) + " bytes";
    if (bytes == readFixture("sox_short.wav")) what = "the original";
    if (bytes == expectedOutput("sox_short")) what = "the result";
    words += name + ": " + what + "; ";
  }
  return words;
}

// Everything from the start of the data chunk's body to the end of the file, including any bytes
// that follow the data chunk.
std::string soxBlocks() {
  const std::string wave = readFixture("sox_short.wav");
  return wave.substr(dataOffsetOf(wave));
}

ScratchDir::ScratchDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const fs::path base = fs::temp_directory_path();
  // A name taken, or one a concurrent test is still removing (Windows refuses it for as long
  // as the removal is pending), is passed by for another.
  std::error_code error;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The remainder keeps names to at most nine digits. A name that already exists makes
    // create_directory return false, and another is tried.
    const fs::path candidate = base / ("korvane-test-" + std::to_string(random() % 1000000000));
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  // Reached only after 1000 names have failed; the message comes from the last failed attempt.
  throw std::runtime_error("cannot make a scratch directory: " + error.message());
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may leave read-only directories and files behind; make them removable first
  // (Windows will not delete a read-only file). Every entry is listed once and removed deepest
  // first, each at most once: remove_all() of MinGW's library never returns from a name that
  // cannot be removed (one Windows would normalise, such as "a.wav."), and a test must not hang
  // on its scratch folder.
  std::vector<fs::path> entries;
  // The non-throwing constructor and increment are used so that a destructor never throws.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // An iterator that fails does not move on: stop rather than loop.
    if (ignored) break;
    entries.push_back(it->path());
    // A link is listed for removal, but its permissions are left alone, because changing them
    // would act on the link's target.
    if (it->is_symlink(ignored)) continue;
    // A directory needs write and search permission before its entries can be removed; a file
    // needs to be readable and writable.
    const fs::perms owner = it->is_directory(ignored)
                                ? fs::perms::owner_all
                                : fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(it->path(), owner, fs::perm_options::add, ignored);
  }
  // Walking the pre-order listing backwards removes every child before its parent directory.
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) fs::remove(*entry, ignored);
  fs::remove(path_, ignored);
}

// Keys are paths relative to the scratch root with '/' separators, such as "d/a.wav". Directories
// and symbolic links are left out, and the throwing iterator makes an unreadable entry fail the
// test.
std::map<std::string, std::string> ScratchDir::files() const {
  std::map<std::string, std::string> result;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      result[fs::relative(entry.path(), path_).generic_string()] = readFile(entry.path().string());
    }
  }
  return result;
}

namespace {

// Drops a carriage return only when a newline follows it. For example, "a\r\r\n" becomes "a\r\n",
// and a lone "\r" is kept.
std::string withoutCarriageReturns(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) plain += text[i];
  }
  return plain;
}

}  // namespace

#if defined(_WIN32)

RunResult runCommand(const std::string& directory, const std::vector<std::string>& args,
                     std::optional<uint64_t>) {
  std::string line;
  // Each argument is wrapped in double quotes and separated from the next by a space.
  for (const std::string& arg : args) line += (line.empty() ? "\"" : " \"") + arg + "\"";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd;
  HANDLE writeEnd;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("pipe failed");
  // Only the write end is inherited, so the read loop ends once the child and its descendants have
  // closed it.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, directory.c_str(),
                      &startup, &process)) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  // The parent's copy of the write end must be closed, or ReadFile would never report the end of
  // the pipe.
  CloseHandle(writeEnd);
  RunResult result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.rawOutput.append(buffer, got);
  }
  CloseHandle(readEnd);
  // The pipe is drained before waiting, so a child that fills the pipe buffer is never left
  // blocked on a waiting parent.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.exitStatus = static_cast<int>(code);
  result.output = withoutCarriageReturns(result.rawOutput);
  return result;
}

#else

namespace {

// The program `name` names, found on PATH as execvp() would find it.
std::string onPath(const std::string& name) {
  // Names that contain a slash are used as they are. An empty PATH entry means the current
  // directory. When nothing matches, the bare name is returned, execve fails, and the child exits
  // with 127.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

}  // namespace

RunResult runCommand(const std::string& directory, const std::vector<std::string>& args,
                     std::optional<uint64_t> fileSizeLimit) {
  // Everything the child needs is made before the fork: a test process has other threads (the
  // pipeline's, a run's), and a child of a threaded process may call only what is safe in a
  // signal handler, or it can wait for ever on a lock another thread held at the fork (seen
  // under qemu-i386).
  std::vector<std::string> copies = args;
  const std::string program = onPath(args.at(0));
  std::vector<char*> argv;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // A UTF-8 locale, as most users have, whatever the machine running the tests has; a test of
  // another locale sets its own (env LC_ALL=C).
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Only standard output goes to the pipe; standard input and standard error are inherited
    // unchanged.
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // Exit statuses 126 (folder not entered) and 127 (exec failed) reach the parent as ordinary
    // exit statuses.
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (fileSizeLimit) {
      // Setting the soft and hard limits to the same value keeps the child from raising the limit
      // again.
      const rlimit limit{static_cast<rlim_t>(*fileSizeLimit), static_cast<rlim_t>(*fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // Without this close, read would never return 0, because the parent would still hold a writer.
  close(pipeFds[1]);
  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
    // A read interrupted by a signal is retried instead of being taken for the end of output.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.rawOutput.append(buffer, static_cast<size_t>(got));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal is reported as -1, which keeps it apart from any exit status.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = withoutCarriageReturns(result.rawOutput);
  return result;
}

#endif

// Takes the last line of the console text when it has the form "N words, N words, N words.\n". On
// a match the line is removed from the console text and returned; otherwise the text is left as it
// was and "" is returned. For example, "x\n1 converted, 0 refused, 0 left alone.\n" has its
// previous newline at index 1, so the summary starts at 2.
std::string takeSummary(std::string& console) {
  static const std::regex kSummary("[0-9]+ [a-z ]+, [0-9]+ [a-z ]+, [0-9]+ [a-z ]+\\.\n");
  // Searching from size - 2 skips the final newline. Text shorter than two characters is taken
  // whole.
  const size_t lastLine =
      console.size() < 2 ? std::string::npos : console.rfind('\n', console.size() - 2);
  const size_t begin = lastLine == std::string::npos ? 0 : lastLine + 1;
  if (!std::regex_match(console.substr(begin), kSummary)) return "";
  std::string summary = console.substr(begin);
  console.erase(begin);
  return summary;
}

RunResult runKorvane(const std::string& directory, const std::vector<std::string>& args,
                     std::optional<uint64_t> fileSizeLimit) {
  // KORVANE_BINARY becomes argv[0]; onPath uses it unchanged when it contains a slash.
  std::vector<std::string> argv = {KORVANE_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result = runCommand(directory, argv, fileSizeLimit);
  result.summary = takeSummary(result.output);
  return result;
}

namespace {

// Bytes are shifted in from the highest address down, so the byte at offset ends up least
// significant. at() throws if the four bytes run past the end.
uint32_t readLe32(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = value << 8 | static_cast<uint8_t>(bytes.at(offset + static_cast<size_t>(i)));
  }
  return value;
}

}  // namespace

namespace {

// Where the body of the first chunk called `id` begins.
size_t chunkBodyOf(const std::string& wave, const char* id) {
  // Offset 12 skips "RIFF", the RIFF size and "WAVE". An odd-sized chunk is followed by a pad
  // byte. For example, an 18-byte fmt chunk at 12 puts the next header at 12 + 8 + 18 = 38.
  size_t offset = 12;
  while (offset + 8 <= wave.size()) {
    const uint32_t size = readLe32(wave, offset + 4);
    if (wave.compare(offset, 4, id) == 0) return offset + 8;
    offset += 8 + size + (size & 1);
  }
  throw std::runtime_error(std::string("no chunk ") + id);
}

size_t fmtOffsetOf(const std::string& wave) {
  return chunkBodyOf(wave, "fmt ");
}

size_t le16At(const std::string& bytes, size_t offset) {
  return static_cast<uint8_t>(bytes.at(offset)) | static_cast<uint8_t>(bytes.at(offset + 1)) << 8;
}

}  // namespace

size_t dataOffsetOf(const std::string& wave) {
  return chunkBodyOf(wave, "data");
}

size_t blockAlignOf(const std::string& wave) {
  // In the fmt body, the format tag (2 bytes), channels (2), rate (4) and byte rate (4) come
  // before the block size, so it sits at 12. The channel count is at 2 and the rate at 4.
  return le16At(wave, fmtOffsetOf(wave) + 12);
}

size_t channelsOf(const std::string& wave) {
  return le16At(wave, fmtOffsetOf(wave) + 2);
}

uint32_t rateOf(const std::string& wave) {
  return readLe32(wave, fmtOffsetOf(wave) + 4);
}

// Splits interleaved 16-bit little-endian samples by channel, resamples each channel with its own
// resampler, and interleaves the results again. Any trailing bytes short of a whole frame are
// dropped.
std::string resampleDecoded(const std::string& decoded, uint32_t rate, size_t channels) {
  const size_t frames = decoded.size() / 2 / channels;
  std::vector<int16_t> in(frames * channels);
  // The cast turns an unsigned pair of bytes into a signed sample: 0xFFFF becomes -1.
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int16_t>(le16At(decoded, 2 * i));
  std::vector<int16_t> out;
  for (size_t c = 0; c < channels; ++c) {
    ChannelResampler resampler(rate);
    std::vector<float> values(resampler.maxOutput(frames));
    size_t made = resampler.push(in.data() + c, frames, channels, values.data());
    // finish is called until it yields nothing more, so all output still held inside the resampler
    // is collected.
    for (;;) {
      const size_t more = resampler.finish(values.data() + made, values.size() - made);
      if (more == 0) break;
      made += more;
    }
    // Each channel's pass resizes to its own count of frames; resize keeps the samples that
    // earlier channels already wrote.
    out.resize(made * channels);
    roundToSamples(values.data(), made, out.data() + c, channels);
  }
  std::string bytes;
  for (const int16_t sample : out) bytes += le16(static_cast<uint16_t>(sample));
  return bytes;
}

// The declared data size is capped by the bytes actually present. For example, 1000 declared with
// 600 after the header gives 600.
size_t dataSizeOf(const std::string& wave) {
  const size_t data = dataOffsetOf(wave);
  const size_t declared = readLe32(wave, data - 4);
  return std::min(declared, wave.size() - data);
}

std::string le16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string le32(uint32_t value) {
  return le16(static_cast<uint16_t>(value)) + le16(static_cast<uint16_t>(value >> 16));
}

// An 18-byte fmt chunk at 8000 Hz and 16 bits. The RIFF size is 4 ("WAVE") + 26 (fmt header and
// body) + 8 (data header) = 38 plus the data.
std::string pcmHeaderFor(uint32_t dataBytes, uint16_t channels) {
  const uint16_t frame = static_cast<uint16_t>(2 * channels);
  return "RIFF" + le32(dataBytes + 38) + "WAVE" + "fmt " + le32(18) + le16(1) + le16(channels) +
         le32(8000) + le32(8000u * frame) + le16(frame) + le16(16) + le16(0) + "data" +
         le32(dataBytes);
}

std::string chunk(const std::string& id, const std::string& body) {
  std::string bytes = id + le32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2 == 1) bytes += '\0';
  return bytes;
}

// fmt is truncated or zero-padded to fmtSize, and an odd fmtSize gets a pad byte. The bytes in
// between are placed as given, between fmt and data. The data chunk gets no pad byte even when its
// size is odd.
std::string makeWave(const WaveLayout& layout) {
  std::string fmt = le16(layout.formatTag) + le16(layout.channels) + le32(layout.sampleRate) +
                    le32(layout.sampleRate * layout.blockAlign / 500) + le16(layout.blockAlign) +
                    le16(layout.bitsPerSample) + le16(32) + le16(500);
  fmt.resize(layout.fmtSize, '\0');
  std::string body = "WAVE" + std::string("fmt ") + le32(layout.fmtSize) + fmt;
  if (layout.fmtSize % 2 == 1) body += '\0';
  body += layout.between + "data" + le32(static_cast<uint32_t>(layout.data.size())) + layout.data;
  return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// 60000 blocks of 7 bytes, giving 420000 bytes of data, with every other layout field left at its
// default.
std::string manyTinyBlocks() {
  WaveLayout layout;
  layout.blockAlign = 7;
  const std::string block = std::string("\x01\x10\x00\x64\x00\x9c\xff", 7);
  for (int i = 0; i < 60000; ++i) layout.data += block;
  return makeWave(layout);
}

std::string converting(const std::string& in, const std::string& out) {
  return in + " -> " + out + " : \n";
}

std::string curTell(size_t offset, size_t blockSize) {
  return "curTell=" + std::to_string(offset) + ", blockSize=" + std::to_string(blockSize) + "\n";
}

std::string dots(size_t count) {
  return std::string(count, '.');
}

// Rounds up, so a partial block counts. For example, 15 bytes in blocks of 7 gives 3.
size_t blocksIn(size_t bytes, size_t blockSize) {
  return (bytes + blockSize - 1) / blockSize;
}

// One dot per block, including a final partial block, after the "->" line and the curTell line.
std::string convertedLines(const std::string& in, const std::string& out,
                           const std::string& original) {
  const size_t data = dataOffsetOf(original);
  const size_t blockSize = blockAlignOf(original);
  return converting(in, out) + curTell(data, blockSize) +
         dots(blocksIn(dataSizeOf(original), blockSize)) + " OK.\n";
}

std::string expectedOutput(const std::string& fixture) {
  const std::string wave = readFixture(fixture + ".wav");
  const uint16_t channels = static_cast<uint16_t>(channelsOf(wave));
  // A resampled fixture's samples are the committed ones, not this build's resampling: every
  // platform's build must make exactly those.
  const std::string samples =
      readFixture(fixture + (resamples(rateOf(wave)) ? ".korvane8k.s16" : ".s16"));
  return pcmHeaderFor(static_cast<uint32_t>(samples.size()), channels) + samples;
}

// Repeats the fixture's whole blocks cyclically, then adds one cut block, and decodes them in step
// from the committed .s16 samples. Each whole block contributes 2 samples per channel plus 2 per
// byte past its 7-byte-per-channel header. For example, a mono 256-byte block gives 2 + 2 × 249 =
// 500 samples.
LongRecording recordingOfBlocks(const std::string& fixture, size_t wholeBlocks) {
  const std::string original = readFixture(fixture + ".wav");
  const std::string decoded = readFixture(fixture + ".s16");
  const size_t data = dataOffsetOf(original);
  const size_t blockSize = blockAlignOf(original);
  const size_t channels = channelsOf(original);
  const size_t whole = (original.size() - data) / blockSize;
  const size_t blockSamples = 2 * channels + 2 * (blockSize - 7 * channels);
  // The cut block keeps its header and 50 code bytes.
  const size_t cut = 7 * channels + 50;
  const size_t cutSamples = 2 * channels + 2 * 50;
  WaveLayout layout;
  layout.channels = static_cast<uint16_t>(channels);
  layout.blockAlign = static_cast<uint16_t>(blockSize);
  layout.sampleRate = rateOf(original);
  std::string pcm;
  for (size_t i = 0; i < wholeBlocks; ++i) {
    const size_t block = i % whole;
    layout.data += original.substr(data + block * blockSize, blockSize);
    // Offsets into the decoded samples are in bytes, hence the factor of 2 per 16-bit sample.
    pcm += decoded.substr(block * blockSamples * 2, blockSamples * 2);
  }
  layout.data += original.substr(data + (wholeBlocks % whole) * blockSize, cut);
  pcm += decoded.substr((wholeBlocks % whole) * blockSamples * 2, cutSamples * 2);
  // Resampling is applied once to the whole assembled PCM, not block by block.
  if (resamples(layout.sampleRate)) pcm = resampleDecoded(pcm, layout.sampleRate, channels);
  return {makeWave(layout),
          pcmHeaderFor(static_cast<uint32_t>(pcm.size()), static_cast<uint16_t>(channels)) + pcm};
}

// The given number of full copies of the fixture's blocks, followed by the cut block that
// recordingOfBlocks always adds.
LongRecording longRecording(const std::string& fixture, int times) {
  const std::string original = readFixture(fixture + ".wav");
  const size_t whole = (original.size() - dataOffsetOf(original)) / blockAlignOf(original);
  return recordingOfBlocks(fixture, whole * static_cast<size_t>(times));
}

// Opens the folder and the recording, identifies the recording, and returns its trailer bytes for
// recordingName. Throws if the folder cannot be opened or the recording cannot be opened or
// identified.
std::string trailerNaming(const std::string& directory, const std::string& original,
                          const std::string& recordingName) {
  platform::Folder folder;
  RecordingId id{};
  if (platform::openFolder(directory + "/", folder) != platform::FolderStatus::kOpened) {
    throw std::runtime_error("cannot open " + directory);
  }
  const platform::Opened file = platform::openInput(folder, original);
  if (!file.file.valid() || !identify(file.file.get(), file.info, id)) {
    throw std::runtime_error("cannot identify " + original);
  }
  return trailerBytes(id, recordingName);
}

}  // namespace korvane
