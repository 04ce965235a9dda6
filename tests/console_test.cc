// Runs korvane in a real console, as a Windows user does, through a pseudo console: what the
// console shows of its names, and what it leaves of the console's code page, however it ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "test_support.h"

namespace korvane {
namespace {

using PseudoConsole = void*;
using CreatePseudoConsoleCall = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, PseudoConsole*);
using ClosePseudoConsoleCall = void(WINAPI*)(PseudoConsole);
// PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, from Windows 10 1809 on, as the build targets Windows 7.
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;

template <typename Call>
Call kernelCall(const char* name) {
  const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), name);
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(found));
}

DWORD WINAPI drain(void* context) {
  auto* pipe = static_cast<std::pair<HANDLE, std::string>*>(context);
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe->first, buffer, sizeof buffer, &got, nullptr) && got > 0)
    pipe->second.append(buffer, got);
  return 0;
}

// The text a console shows of what a pseudo console sends: its escape sequences taken out, a
// cursor moved forward standing for the spaces it skips.
std::string shown(const std::string& sent) {
  std::string text;
  for (size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\r') continue;
    if (sent[i] != '\x1b' || i + 1 >= sent.size()) {
      text += sent[i];
    } else if (sent[i + 1] == '[') {
      size_t end = i + 2;
      while (end < sent.size() && (sent[end] < 0x40 || sent[end] > 0x7e)) ++end;
      if (end < sent.size() && sent[end] == 'C') {
        const std::string count = sent.substr(i + 2, end - i - 2);
        text.append(count.empty() ? 1 : std::stoul(count), ' ');
      }
      i = end;
    } else if (sent[i + 1] == ']') {
      size_t end = i + 2;
      while (end < sent.size() && sent[end] != '\a' && sent.compare(end, 2, "\x1b\\") != 0) ++end;
      i = sent[end] == '\a' ? end : end + 1;
    } else {
      ++i;
    }
  }
  return text;
}

// Runs console_probe with `arguments` in a new pseudo console in `directory`; returns what the
// console showed.
std::string runInConsole(const std::string& directory, const std::string& arguments) {
  const auto create = kernelCall<CreatePseudoConsoleCall>("CreatePseudoConsole");
  const auto close = kernelCall<ClosePseudoConsoleCall>("ClosePseudoConsole");
  if (create == nullptr || close == nullptr) {
    ADD_FAILURE() << "this system has no pseudo consoles";
    return "";
  }
  HANDLE inputRead, inputWrite, outputRead, outputWrite;
  CreatePipe(&inputRead, &inputWrite, nullptr, 0);
  CreatePipe(&outputRead, &outputWrite, nullptr, 0);
  PseudoConsole console = nullptr;
  // Wide enough that no line is wrapped.
  if (create({300, 50}, inputRead, outputWrite, 0, &console) != S_OK) {
    ADD_FAILURE() << "no pseudo console";
    return "";
  }
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  std::pair<HANDLE, std::string> output = {outputRead, ""};
  const HANDLE reader = CreateThread(nullptr, 0, drain, &output, 0, nullptr);

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attributes(size, '\0');
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  InitializeProcThreadAttributeList(list, 1, 0, &size);
  UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr,
                            nullptr);
  STARTUPINFOEXA startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process;
  std::string line = std::string("\"") + KORVANE_CONSOLE_PROBE + "\" " + arguments;
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, EXTENDED_STARTUPINFO_PRESENT,
                     nullptr, directory.c_str(), &startup.StartupInfo, &process)) {
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  } else {
    ADD_FAILURE() << "console_probe did not start: " << GetLastError();
  }
  DeleteProcThreadAttributeList(list);
  // Closing the console ends its output, and the reader with it.
  close(console);
  WaitForSingleObject(reader, INFINITE);
  CloseHandle(reader);
  CloseHandle(outputRead);
  CloseHandle(inputWrite);
  return shown(output.second);
}

// The code pages that console_probe saw before and after the program, from its last line:
// "[code page B before, A after]".
std::pair<std::string, std::string> codePages(const std::string& shown) {
  const size_t at = shown.rfind("[code page ");
  const size_t middle = shown.find(" before, ", at);
  const size_t end = shown.find(" after]", middle);
  if (at == std::string::npos || middle == std::string::npos || end == std::string::npos)
    return {"none", "none"};
  const size_t first = at + std::string("[code page ").size();
  const size_t second = middle + std::string(" before, ").size();
  return {shown.substr(first, middle - first), shown.substr(second, end - second)};
}

// A console shows names spelt in any script as they are, whatever its code page, and gets its
// code page back when korvane ends.
TEST(Console, ShowsNamesAsTheyAreSpeltAndGetsItsCodePageBack) {
  ScratchDir dir;
  const std::string original = readFixture("sox_short.wav");
  writeFile(dir / "\xC3\xA9 \xE4\xB8\xAD.wav", original);
  const std::string shown =
      runInConsole(dir.path(), std::string("- \"") + KORVANE_BINARY + "\" \"*.wav\"");
  EXPECT_NE(shown.find("\xC3\xA9 \xE4\xB8\xAD.wav -> \xC3\xA9 \xE4\xB8\xAD.pcm :"),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" OK."), std::string::npos) << shown;
  const auto [before, after] = codePages(shown);
  ASSERT_NE(before, "none") << shown;
  // A console already in UTF-8 would prove nothing.
  ASSERT_NE(before, "65001");
  EXPECT_EQ(after, before);
  EXPECT_EQ(readFile(dir / "\xC3\xA9 \xE4\xB8\xAD.voc"), original);
}

// Ctrl-C in the middle of writing: the temporary goes, the recording stays as it was, and the
// console gets its code page back.
TEST(Console, CtrlCRemovesTheTemporaryAndGivesTheCodePageBack) {
  ScratchDir dir;
  const std::string original = manyTinyBlocks();
  writeFile(dir / "a.wav", original);
  const std::string shown =
      runInConsole(dir.path(), std::string("a.pcm \"") + KORVANE_BINARY + "\" \"a.wav\"");
  EXPECT_EQ(shown.find(" OK."), std::string::npos) << "finished before Ctrl-C came";
  // A scheduler's log tells the interruption from a crash: the words stand on a line of their
  // own, and the run's thread, still printing dots when the control handler's thread began,
  // prints nothing after them (before the probe's own last line).
  const std::string notice = "The run was interrupted; 'a.wav' is left as it was.";
  const size_t at = shown.find(notice);
  ASSERT_NE(at, std::string::npos) << shown;
  EXPECT_TRUE(at == 0 || shown[at - 1] == '\n') << shown;
  const size_t wordsEnd = at + notice.size();
  const size_t probeLine = shown.find("[code page", wordsEnd);
  EXPECT_EQ(shown.substr(wordsEnd, probeLine - wordsEnd).find('.'), std::string::npos) << shown;
  const auto [before, after] = codePages(shown);
  ASSERT_NE(before, "none") << shown;
  ASSERT_NE(before, "65001");
  EXPECT_EQ(after, before);
  EXPECT_EQ(readFile(dir / "a.wav"), original);
  EXPECT_FALSE(fileExists(dir / "a.pcm"));
  EXPECT_FALSE(fileExists(dir / "a.voc"));
}

}  // namespace
}  // namespace korvane
