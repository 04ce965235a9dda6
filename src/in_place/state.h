#ifndef KORVANE_IN_PLACE_STATE_H_
#define KORVANE_IN_PLACE_STATE_H_

namespace korvane {

// What stands at one recording's names together (Names: the recording's, its temporary's, its
// backup's and the scratch name), as a run sees it: clean, a live run, each state a kill can
// leave, a file no run made, or a name the file system refuses. observe() tells them apart and
// changes nothing; apply() takes the one step next() gives; settle() loops the three until the
// names are at rest. docs/safety.md walks the kills that lead to each state.
//
// A run puts its own result in place by the same table (nextOwn, then apply for this run's
// result), in one of two orders. Where the file system has hard links and an exchange: the
// temporary written and marked (kWriting) -> the backup linked to the recording
// (kAfterBackupLink) -> result and recording exchanged (kAfterExchange) -> the original's second
// name at the temporary name removed (kResultMarked) -> the mark cut off the result's end.
// Elsewhere (Windows, exFAT): kWriting -> the recording renamed to its backup name
// (kAwaitingItsName) -> the result renamed to the recording's name (kResultMarked; a rename that
// some file systems make of a link and an unlink) -> the mark cut. A step the system refuses, or a
// check that finds the recording changed, leaves the run in a state a kill there would leave, and
// from there the run takes the steps back, as an undo would, until nothing of it is left.
//
// An undo takes the second order backward, on every file system: the result, found to be
// exactly the conversion of its backup, is marked again (kResultMarked) -> renamed to the
// temporary name (kAwaitingItsName) -> the backup renamed to the recording's name
// (kResultBesideOriginal) -> the result removed once found again to be the original's
// conversion. These are the undo's own steps, taken one after the other with signals held and
// no look between them; a refused one is taken back forward to where the undo started. Every state
// on that way is one a killed conversion leaves too: a kill anywhere is settled by the next run,
// forward by a conversion, back by an undo.
//
// Every transition of a run's own result, and the function of in_place/apply_own.cc that
// performs it (all through applyOwn; the same list is kOwnTransitions below, which the tests
// hold the table and the steps to):
//   forward, linked order
//     kWriting          --kLinkBackup-------> kAfterBackupLink   linkBackup
//     kAfterBackupLink  --kExchange---------> kAfterExchange     exchange
//     kAfterExchange    --kRemoveSecondName-> kResultMarked      removeSecondName
//     kResultMarked     --kCutMark----------> kClean             cutMark
//   forward, renamed in turn
//     kWriting          --kRenameToBackup---> kAwaitingItsName   renameToBackup
//     kAfterBackupLink  --kRemoveRecordingName-> kAwaitingItsName removeRecordingName
//     kAwaitingItsName  --kNameResult-------> kResultMarked      nameResult
//   back, either order
//     kResultMarked     --kUnnameResult-----> kAwaitingItsName   unnameResult
//     kAwaitingItsName  --kNameOriginal-----> kResultBesideOriginal nameOriginal
//     kResultBesideOriginal --kRemoveTemporary-> kClean           removeTemporary
//     kInsideLastRename --kRemoveSecondName-> kResultMarked      removeSecondName
//     kAfterExchange    --kExchangeBack-----> kAfterBackupLink   exchangeBack
//     kAfterBackupLink  --kRemoveBackupLink-> kWriting           removeBackupLink
//     kWriting          --kRemoveTemporary--> kClean             Temporary::discard
// The steps of what a killed run left are next()'s, taken by apply (in_place/settle.cc).
enum class State {
  kClean,                 // nothing of a run at the temporary or scratch name; the recording no
                          // result of a killed run
  kLiveRun,               // a live run holds the temporary or the scratch name (its lock), or they
                          // change as they are looked at
  kScratchLeft,           // killed while making its temporary under the scratch name
  kWriting,               // killed while writing, or before the backup: the temporary marked with
                          // this recording (at its start while written, after its data once whole)
  kAfterBackupLink,       // the same, and the backup a second name of the recording itself
  kResultBesideOriginal,  // the whole result at the temporary name, its mark naming the original
                          // under the recording's name, no backup: an undo killed at its last
                          // step, or a conversion killed before its first
  kAfterExchange,         // killed after the exchange: the original at the temporary name, a second
                          // name of the backup, and the recording its result, still marked or cut
  kOriginalAtTemporary,   // killed after the exchange, then copied by a tool that could not make
                          // the second name (`cp -a` onto exFAT): the original at the temporary
                          // name alone, the marked result naming it, no backup
  kInsideLastRename,      // killed inside a rename that is a link and an unlink: the result under
                          // both the recording's and the temporary name, the original at the backup
  kResultMarked,          // killed with the result in place before its mark was cut: the recording
                          // a whole result whose trailer names the original at the backup name
  kAwaitingItsName,       // killed between the two renames of the second order: the recording's
                          // name empty, its marked result at the temporary name, the original at
                          // the backup name
  kClaimAtBackup,         // killed with its claim of the backup name made, before the rename onto
                          // it (where names cannot be renamed without replacing, nor linked)
  kClaimAtTemporary,      // the same at the temporary name (a result moved back from the
                          // recording's name)
  kClaimAtRecording,      // the same at the recording's name, the result still at the temporary
                          // name awaiting it
  kForeign,               // a file no run made stands at the temporary name: never touched
  kScratchInTheWay,       // the same at the scratch name, or something that is no file (a folder,
                          // a FIFO, a link): never touched
  kNameTooLong,           // the temporary name is longer than the file system takes
};

// The one step that brings a state nearer to rest.
enum class Step {
  kNone,                 // at rest and free: the recording may be converted
  kRefuse,               // at rest, but the temporary name cannot be used
  kCloseRecordingFirst,  // the cut must wait until this run closes the recording (Windows lets
                         // no one write a file this run holds open)
  kRemoveScratch,        // an unfinished temporary: the recording is converted anew
  kRemoveTemporary,      // likewise
  kRemoveBackupLink,     // the backup that is the recording itself; the temporary goes next
  kRemoveSecondName,     // the temporary name of a file that keeps another name: finishes
  kCutMark,              // the result's trailer: finishes
  kNameBackup,           // the original at the temporary name to the backup name, never
                         // replacing a file; the mark is cut next
  kNameResult,           // the result into the recording's name, never replacing a file
  kRemoveBackupClaim,    // a claim holds nothing: the name is free again
  kRemoveTemporaryClaim,
  kRemoveRecordingClaim,
  kUnnameResult,  // back: the marked result to the temporary name, never replacing a file
  kNameOriginal,  // back: the backup to the recording's empty name, never replacing a file
  kRemoveResult,  // back: the result beside its original goes, once found to be exactly the
                  // original's conversion (the undo's own last step, with the comparison)
  // This run's own result only:
  kLinkBackup,           // the recording's second name at the backup name, never replacing
  kExchange,             // the result and the recording swap names
  kRenameToBackup,       // the recording to its backup name, never replacing a file
  kRemoveRecordingName,  // the recording's own name, where the backup is a second name of it
  kExchangeBack,         // back: the result and the original swap names again
};

// Which way a run settles what it finds: on to the result (a conversion), or back to the
// original (an undo).
enum class Direction { kForward, kBack };

// Whether the run holds the recording open while it settles.
enum class Holding { kRecordingOpen, kNothing };

// The transition table: a pure function of what stands, what the run holds and which way it
// goes. Only the two states between the renames of the second order are left another way back;
// every other state is settled as a conversion settles it (an undo then starts from there).
inline Step next(State state, Holding holding, Direction direction = Direction::kForward) {
  if (direction == Direction::kBack) {
    if (state == State::kResultMarked) {
      // Renamed only once closed: an open handle would follow the file to the temporary name.
      return holding == Holding::kRecordingOpen ? Step::kCloseRecordingFirst : Step::kUnnameResult;
    }
    if (state == State::kAwaitingItsName) return Step::kNameOriginal;
    if (state == State::kResultBesideOriginal) return Step::kRemoveResult;
  }
  switch (state) {
    case State::kClean:
      return Step::kNone;
    case State::kLiveRun:
    case State::kForeign:
    case State::kScratchInTheWay:
    case State::kNameTooLong:
      return Step::kRefuse;
    case State::kScratchLeft:
      return Step::kRemoveScratch;
    case State::kWriting:
    case State::kResultBesideOriginal:
      return Step::kRemoveTemporary;
    case State::kAfterBackupLink:
      return Step::kRemoveBackupLink;
    case State::kAfterExchange:
    case State::kInsideLastRename:
      return Step::kRemoveSecondName;
    case State::kOriginalAtTemporary:
      return Step::kNameBackup;
    case State::kResultMarked:
      return holding == Holding::kRecordingOpen ? Step::kCloseRecordingFirst : Step::kCutMark;
    case State::kAwaitingItsName:
      return Step::kNameResult;
    case State::kClaimAtBackup:
      return Step::kRemoveBackupClaim;
    case State::kClaimAtTemporary:
      return Step::kRemoveTemporaryClaim;
    case State::kClaimAtRecording:
      return Step::kRemoveRecordingClaim;
  }
  return Step::kRefuse;
}

// How this run puts its own result in place: where the file system has hard links and can
// exchange two names, or by renaming in turn. A run starts with the first and falls back to the
// second where the system answers that it cannot.
enum class Order { kLinkAndExchange, kRenameInTurn };

// This run's own result: the step from the state its last step left, on (kForward) until the
// result is in place and unmarked, or back (kBack, after a refusal or a change of the recording)
// until nothing of the run is left. kNone once there.
inline Step nextOwn(State state, Direction direction, Order order) {
  const bool linked = order == Order::kLinkAndExchange;
  if (direction == Direction::kForward) {
    switch (state) {
      case State::kWriting:
        return linked ? Step::kLinkBackup : Step::kRenameToBackup;
      case State::kAfterBackupLink:
        return linked ? Step::kExchange : Step::kRemoveRecordingName;
      case State::kAfterExchange:
        return Step::kRemoveSecondName;
      case State::kAwaitingItsName:
        return Step::kNameResult;
      case State::kResultMarked:
        return Step::kCutMark;
      default:
        return Step::kNone;
    }
  }
  switch (state) {
    case State::kResultMarked:
      return Step::kUnnameResult;
    case State::kAwaitingItsName:
      return Step::kNameOriginal;
    case State::kResultBesideOriginal:
      return Step::kRemoveTemporary;
    case State::kInsideLastRename:
      return Step::kRemoveSecondName;
    case State::kAfterExchange:
      return Step::kExchangeBack;
    case State::kAfterBackupLink:
      return Step::kRemoveBackupLink;
    case State::kWriting:
      return Step::kRemoveTemporary;
    default:
      return Step::kNone;
  }
}

// One legal transition of a run's own result: `step` taken at `from` reaches `to`.
struct Transition {
  State from;
  Step step;
  State to;
};

inline constexpr Transition kOwnTransitions[] = {
    {State::kWriting, Step::kLinkBackup, State::kAfterBackupLink},
    {State::kAfterBackupLink, Step::kExchange, State::kAfterExchange},
    {State::kAfterExchange, Step::kRemoveSecondName, State::kResultMarked},
    {State::kResultMarked, Step::kCutMark, State::kClean},
    {State::kWriting, Step::kRenameToBackup, State::kAwaitingItsName},
    {State::kAfterBackupLink, Step::kRemoveRecordingName, State::kAwaitingItsName},
    {State::kAwaitingItsName, Step::kNameResult, State::kResultMarked},
    {State::kResultMarked, Step::kUnnameResult, State::kAwaitingItsName},
    {State::kAwaitingItsName, Step::kNameOriginal, State::kResultBesideOriginal},
    {State::kResultBesideOriginal, Step::kRemoveTemporary, State::kClean},
    {State::kInsideLastRename, Step::kRemoveSecondName, State::kResultMarked},
    {State::kAfterExchange, Step::kExchangeBack, State::kAfterBackupLink},
    {State::kAfterBackupLink, Step::kRemoveBackupLink, State::kWriting},
    {State::kWriting, Step::kRemoveTemporary, State::kClean},
};

// Where `step` taken at `from` leads, from the list above; `from` itself where the pair is not
// in it.
inline State reached(State from, Step step) {
  for (const Transition& transition : kOwnTransitions) {
    if (transition.from == from && transition.step == step) return transition.to;
  }
  return from;
}

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_STATE_H_
