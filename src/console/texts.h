#ifndef KORVANE_CONSOLE_TEXTS_H_
#define KORVANE_CONSOLE_TEXTS_H_

// Every text Korvane prints, in one place so that they can be read and compared at a glance.
// Formats for print(): %s a path. A message that follows a line of dots is printed after
// kAfterDots, as " OK." is.

#include <cinttypes>

#include "console/version.h"

namespace korvane::text {

// The run.
inline constexpr char kBanner[] =
    "Korvane " KORVANE_VERSION " - MS ADPCM to 16-bit linear PCM wave converter\n";
inline constexpr char kUsage1[] = "\aUsage: Korvane filename\n";
inline constexpr char kUsage2[] = "\tOutput 16bit 8000Hz linear PCM wave-file\n";
inline constexpr char kUsage3[] = "Example: Korvane *.wav\n";
// After the usage, when help was asked for: a line an option.
inline constexpr char kHelpRecursive[] =
    "  -r, --recursive  match the pattern in its folder and in every folder below it\n";
inline constexpr char kHelpQuiet[] =
    "  -q, --quiet      no dots: each recording's lines and every message stay\n";
inline constexpr char kHelpJobs[] =
    "  -j, --jobs N     with -r, convert up to N folders at once (0: one a processor)\n";
inline constexpr char kHelpStrict[] =
    "  --strict         exit status 1 if a file was refused or a folder not reached, 2 on a "
    "usage error\n";
inline constexpr char kHelpDryRun[] =
    "  -n, --dry-run    say what a run would do, and create, change or remove nothing\n";
inline constexpr char kHelpCheck[] =
    "  --check          say whether each result is still the exact conversion of its backup\n";
inline constexpr char kHelpUndo[] =
    "  --undo           put back each original whose result is still its exact conversion\n";
inline constexpr char kHelpSynchronous[] =
    "  --synchronous    let each result reach the disk before it takes the recording's name\n";
inline constexpr char kHelpHelp[] = "  -h, --help       show this help\n";
inline constexpr char kHelpVersion[] = "  --version        show the banner and end\n";
inline constexpr char kHelpEndOfOptions[] =
    "  --               ends the options: korvane -- -take1.wav\n";
// Followed by the usage.
inline constexpr char kUnknownOption[] = "Unknown option '%s'.\n";
inline constexpr char kBadJobs[] =
    "-j takes a number of folders at once (0 for one a processor), not '%s'.\n";
inline constexpr char kModesClash[] =
    "'%s' cannot be given with another of --check, --dry-run and --undo.\n";
inline constexpr char kSearchFailed[] = "Search '%s' is failed!\a\n";
inline constexpr char kFolderMissing[] = "Folder '%s' does not exist or is not a folder.\n";
inline constexpr char kWildcardInFolder[] =
    "Folder '%s' does not exist: wildcards match in the last component only.\n";
// A folder of a tree, as its prefix, then the system's words.
inline constexpr char kFolderUnreadable[] = "Folder '%s' cannot be read: %s.\a\n";
inline constexpr char kOnlyFirstArgument[] =
    "Only the first argument, '%s', is used: quote the pattern (korvane \"*.wav\") so that the "
    "shell leaves it to Korvane.\n";
// More than one argument after a pattern that the shell left as it was typed.
inline constexpr char kOnePatternOnly[] =
    "Korvane takes one pattern: '%s' is used, and the other arguments are not.\n";
// A folder given where a pattern belongs: the folder as typed, then a pattern built from it.
inline constexpr char kFolderAlone[] = "'%s' is a folder: give a pattern such as \"%s\".\n";
// After the last match: converted, refused (a message that ends in a bell), left alone.
inline constexpr char kSummary[] =
    "%" PRIu64 " converted, %" PRIu64 " refused, %" PRIu64 " left alone.\n";
inline constexpr char kCheckSummary[] =
    "%" PRIu64 " match their backups, %" PRIu64 " differ, %" PRIu64 " not converted.\n";
inline constexpr char kUndoSummary[] =
    "%" PRIu64 " restored, %" PRIu64 " refused, %" PRIu64 " left alone.\n";
inline constexpr char kDryRunSummary[] =
    "%" PRIu64 " would be converted, %" PRIu64 " refused, %" PRIu64 " left alone.\n";

// A signal or Ctrl-C that ends the run, after the end of an open line.
inline constexpr char kInterrupted[] = "The run was interrupted.\n";
inline constexpr char kInterruptedLeftAsItWas[] =
    "The run was interrupted; '%s' is left as it was.\n";

// One file.
inline constexpr char kConverting[] = "%s -> %s : \n";
inline constexpr char kCurTell[] = "curTell=%" PRIu64 ", blockSize=%u\n";
// One dot a block, printed many at a time.
inline constexpr char kDots[] =
    "................................................................"
    "................................................................";
inline constexpr char kAfterDots[] = " ";
inline constexpr char kOk[] = " OK.\n";
// After " OK.": a data chunk that claims more bytes than the file holds (a copy cut short).
inline constexpr char kDataShort[] =
    "The data ends %" PRIu64 " bytes short of its declared size; what is there was converted.\n";

// Why a file is left as it was.
inline constexpr char kOpenFailed[] = "Open '%s' is failed!\a\n";
inline constexpr char kReadFailed[] = "Read '%s' is failed!\a\n";
inline constexpr char kWriteFailed[] = "Write '%s' is failed!\a\n";
inline constexpr char kRenameFailed[] = "Rename '%s' to '%s' is failed!\a\n";
inline constexpr char kNoWave[] = "No wave file.\n";
inline constexpr char kNotMsAdpcm[] = "Wave file is not MS ADPCM format.\n";
// What a refused wave file holds ("IMA ADPCM, 8000 Hz, 1 channel").
inline constexpr char kHolds[] = "It holds %s.\n";
// Korvane's own output format: most likely a second run over converted files.
inline constexpr char kHoldsConverted[] = "It holds %s: already converted?\n";
inline constexpr char kOwnBackup[] = "Backup of '%s' would be the file itself!\a\n";
inline constexpr char kBackupExists[] = "Backup '%s' already exists!\a\n";
inline constexpr char kTooLarge[] = "Output of '%s' is too large for a wave file!\a\n";
inline constexpr char kInputKeptAs[] = "The input is kept as '%s'.\n";

// Korvane's own words after a classic message: the recording and the system's reason.
inline constexpr char kNotConverted[] = "'%s' was not converted: %s.\n";
inline constexpr char kChangedMeanwhile[] = "it was changed or replaced while it was converted";

// What stands at the temporary name, and what a run does about it.
inline constexpr char kTemporaryTaken[] =
    "'%s' is in the way of the conversion of '%s'. It is not a file Korvane left, so it is "
    "left alone: move or rename it, then run again.\a\n";
inline constexpr char kBeingConverted[] =
    "'%s' is being converted by another run of Korvane; it is left to that run.\a\n";
inline constexpr char kGoneMeanwhile[] =
    "'%s' was moved, removed or replaced since the folder was listed (another run of Korvane may "
    "have converted it); it is left as it is.\n";
inline constexpr char kLockedElsewhere[] =
    "'%s' is locked by another program; it is left as it was. Run again once it is let go.\a\n";
inline constexpr char kTemporaryReplaced[] =
    "The temporary '%s' was removed or replaced by another program; '%s' is left as it was.\a\n";
inline constexpr char kLeftoverRemoved[] =
    "Removed the unfinished '%s' that an interrupted run left; converting again.\n";
inline constexpr char kLeftoverNotRemoved[] =
    "The unfinished '%s' that an interrupted run left could not be removed: %s. '%s' is left as "
    "it was.\a\n";
inline constexpr char kTemporaryNameTooLong[] =
    "The temporary name '%s' would be longer than the file system takes; '%s' is left as it was: "
    "give it a shorter name.\a\n";
// A dry run's words where a run would act.
inline constexpr char kWouldConvert[] = "It would be converted.\n";

// A check, of a result against its backup.
inline constexpr char kMatchesBackup[] = "'%s' is the exact conversion of '%s'.\n";
// Either may have changed since the conversion: the words blame neither.
inline constexpr char kDiffersFromBackup[] =
    "'%s' differs from the conversion of '%s': one of them changed since the conversion.\a\n";
inline constexpr char kUnfinished[] =
    "'%s' differs from the conversion of '%s': an interrupted run left it unfinished. Run "
    "Korvane on it again to finish it.\a\n";
inline constexpr char kNotConvertedYet[] = "'%s' is MS ADPCM: it is not converted yet.\n";
inline constexpr char kNoBackup[] = "'%s' has no backup '%s' to check it against.\n";
inline constexpr char kBackupNotMsAdpcm[] =
    "'%s' is not checked: its backup '%s' is no MS ADPCM recording.\n";
inline constexpr char kCheckNoWave[] = "'%s' is no wave file.\n";
inline constexpr char kNotChecked[] = "'%s' was not checked: %s.\n";

// An undo, of a result back to its original.
inline constexpr char kRestored[] = "'%s' holds its original again, and its result is removed.\n";
inline constexpr char kRestoredResultKept[] =
    "'%s' holds its original again; its result, now '%s', changed meanwhile and is kept.\a\n";
inline constexpr char kRestoredResultUnread[] =
    "'%s' holds its original again; its result, now '%s', could not be read again and is kept: "
    "%s.\a\n";
inline constexpr char kUndoDiffers[] =
    "'%s' is left as it is: it differs from the conversion of '%s': one of them changed since "
    "the conversion.\a\n";
inline constexpr char kUndoNotConverted[] =
    "'%s' is MS ADPCM: it is not converted, so there is nothing to undo.\n";
inline constexpr char kUndoNoBackup[] = "'%s' is left as it is: it has no backup '%s'.\n";
inline constexpr char kUndoBackupNotMsAdpcm[] =
    "'%s' is left as it is: its backup '%s' is no MS ADPCM recording.\n";
inline constexpr char kRestoredResultNotRemoved[] =
    "'%s' holds its original again; its result, now '%s', could not be removed: %s. Undo again "
    "to remove it.\a\n";
inline constexpr char kResultHasSecondName[] =
    "'%s' is left as it is: it has a second name (a hard link), which an undo would change as "
    "well. Make that name a copy of its own, then undo again.\a\n";
inline constexpr char kNotRestored[] = "'%s' was not restored: %s.\n";
inline constexpr char kLeftoverWouldGo[] =
    "The unfinished '%s' that an interrupted run left would be removed first.\n";
inline constexpr char kWouldFinish[] =
    "What an interrupted run left would be finished: '%s' would hold the result, '%s' the "
    "original.\n";
inline constexpr char kLeftoverFinished[] =
    "Finished what an interrupted run left: '%s' holds the result, '%s' the original.\n";
inline constexpr char kNameAltered[] =
    "'%s' ends in a dot or a space, which Windows drops from every name it is given: it is left "
    "alone. Rename it to convert it.\a\n";
inline constexpr char kHeldOpen[] =
    "'%s' is open in another program that keeps others out (a recording still going on?); it is "
    "left as it was. Run again once it is closed.\a\n";
inline constexpr char kStillWritten[] =
    "'%s' is still open for writing in another program (a recording still going on?); it is "
    "left as it was. Run again once it is finished.\a\n";

}  // namespace korvane::text

#endif  // KORVANE_CONSOLE_TEXTS_H_
