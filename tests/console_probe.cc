// A user's console window, for the Windows tests: runs a program in the console it is started
// in, then prints the console's output code page before and after it, so that a test can see
// what the program left behind. Given a path, it presses Ctrl-C as soon as that path exists.
//
//   console_probe <path or -> <program> [arguments...]

#include <windows.h>

#include <string>

namespace {

// Ctrl-C goes to every program in the console: the probe lives on to tell what it left.
BOOL WINAPI liveOn(DWORD) {
  return TRUE;
}

void say(HANDLE console, const std::string& text) {
  DWORD written = 0;
  WriteFile(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  SetConsoleCtrlHandler(liveOn, TRUE);
  // The console's own handles, passed on explicitly: Wine would otherwise give the program
  // whatever standard handles the probe's parent had.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE out =
      CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE in =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE || in == INVALID_HANDLE_VALUE) return 3;
  const UINT before = GetConsoleOutputCP();

  std::string line;
  for (int i = 2; i < argc; ++i) line += std::string(i > 2 ? " \"" : "\"") + argv[i] + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 4;
  }
  const std::string path = argv[1];
  if (path != "-") {
    for (int i = 0; i < 20000 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
      Sleep(1);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  // Last, as a console shows its last lines for sure, and on a line of its own, as the program
  // may have been cut off in the middle of one.
  say(out, "\r\n[code page " + std::to_string(before) + " before, " +
               std::to_string(GetConsoleOutputCP()) + " after]\r\n");
  return 0;
}
