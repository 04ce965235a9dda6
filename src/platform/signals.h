#ifndef KORVANE_PLATFORM_SIGNALS_H_
#define KORVANE_PLATFORM_SIGNALS_H_

#include <string>

#include "platform/folder.h"

namespace korvane::platform {

// From here on, every signal that would end the process (an interrupt, termination, hang-up,
// broken pipe, quit, a scheduler's USR1 or XCPU, a timer, a crash) removes the temporary that
// is registered, if any, and then ends the process with that signal as it would have ended.
// Signals that the caller had set to be ignored stay ignored. A file-size limit makes writes
// fail instead of ending the process.
void installSignalCleanup();

// Holds those signals back until the matching releaseSignals(); calls nest. Steps that must
// not be split, such as the two renames that put a result in place, run between the two. Costs
// no system call: a signal that comes meanwhile, on any thread, is taken at the release (a
// fault of the run's own at once, removing nothing).
void holdSignals();
void releaseSignals();

// Blocks those signals in the calling thread's mask until unmaskSignals(): a thread started in
// between inherits the mask and never runs the cleanup itself.
void maskSignals();
void unmaskSignals();

// The temporary to remove if a signal ends the process: `name` in `folder`, removed only while
// it still names the file open as `fd`. Call with signals held, together with the step that
// creates, removes or renames the file, so that the registration and the file never disagree.
// A name longer than the system takes is not kept (nor can it be created).
// What a signal that ends the run says first (see writeLastWords()): `whileTemporary` while a
// temporary is registered, when its recording is left as it was, and `otherwise` at any other
// time. A crash says nothing. Texts are kept in plain storage, cut at 1 KiB.
void setInterruptNotice(const std::string& whileTemporary, const std::string& otherwise);

void registerTemporary(const Folder& folder, const std::string& name, int fd);
void forgetTemporary();

// A run that converts several folders at once gives each job a thread and a slot of its own,
// 1 to kMostJobs - 1 (the run's own thread is slot 0): the temporary a job registers and the
// notice it sets are its slot's. A signal then removes every job's temporary, says each one's
// notice, and waits first for every step held on any thread.
inline constexpr int kMostJobs = 64;
void becomeJob(int slot);

}  // namespace korvane::platform

#endif  // KORVANE_PLATFORM_SIGNALS_H_
