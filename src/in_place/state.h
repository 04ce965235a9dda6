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
// An undo takes the second order backward, on every file system (nextUndo, then apply for the
// result it compared): the result, found to be exactly the conversion of its backup, is marked
// again (kClean -> kResultMarked) -> renamed to the temporary name (kAwaitingItsName) -> the
// backup renamed to the recording's name (kResultBesideOriginal) -> the result removed once found
// again to be the original's conversion. These are taken one after the other with signals held
// and no look between them; a refused one is taken back forward to where the undo started. Every
// state on that way is one a killed conversion leaves too: a kill anywhere is settled by the next
// run, forward by a conversion, back by an undo.
//
// Every transition, of any origin in either direction, is one row of kRows below; next(),
// nextOwn(), nextUndo(), reached() and apply() read them, and nothing else encodes them.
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
                  // original's conversion (the undo's own last step, after its comparison)
  // An undo's own result only:
  kMarkResult,  // the compared result under the recording's name is marked with its original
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

// How this run puts its own result in place: where the file system has hard links and can
// exchange two names, or by renaming in turn. A run starts with the first and falls back to the
// second where the system answers that it cannot.
enum class Order { kLinkAndExchange, kRenameInTurn };

// Whose state a row is: what a killed run left, as observe() tells it; this run's own result on
// its way in, whose state the run knows from its last step; or the result an undo compared, on
// its way out. apply() takes the steps of all three.
enum class Origin { kLeftover, kOwn, kUndo };

// Which of the own orders a row belongs to, and which holding a leftover row needs.
enum class InOrder { kEither, kLinked, kInTurn };
enum class Held { kEither, kRecordingOpen, kNothing };

// One transition: `step` taken at `from` (in `direction`, for `origin`) leads to `to`; where the
// step is refused, the run stands in `refused`, and where it stopped between its two halves (a
// rename that the system makes of a link and an unlink), in `half`: states of the table too,
// which the next run settles. `performer` names the code that takes it.
struct Row {
  State from;
  Origin origin;
  Direction direction;
  InOrder order;
  Held held;
  Step step;
  State to;
  State refused;
  State half;
  const char* performer;
};

// The one table of the protocol, both directions, both origins. A leftover state's forward row
// serves an undo too, unless the state has a row of its own for the way back: an undo then goes
// on back from what a conversion would have settled. docs/safety.md describes the same rows;
// tests/place_result_test.cc holds the document, observe() and the steps to them.
inline constexpr Row kRows[] = {
    // What a killed run left, forward (a conversion; an undo where no back row says otherwise).
    {State::kClean, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kNone, State::kClean, State::kClean, State::kClean, "-"},
    {State::kLiveRun, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRefuse, State::kLiveRun, State::kLiveRun, State::kLiveRun, "-"},
    {State::kForeign, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRefuse, State::kForeign, State::kForeign, State::kForeign, "-"},
    {State::kScratchInTheWay, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kRefuse, State::kScratchInTheWay, State::kScratchInTheWay,
     State::kScratchInTheWay, "-"},
    {State::kNameTooLong, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRefuse, State::kNameTooLong, State::kNameTooLong, State::kNameTooLong, "-"},
    {State::kScratchLeft, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRemoveScratch, State::kClean, State::kScratchLeft, State::kScratchLeft,
     "apply: removeScratch"},
    {State::kWriting, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRemoveTemporary, State::kClean, State::kWriting, State::kWriting,
     "apply: removeTemporary"},
    {State::kResultBesideOriginal, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kRemoveTemporary, State::kClean, State::kResultBesideOriginal,
     State::kResultBesideOriginal, "apply: removeTemporary"},
    {State::kAfterBackupLink, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kRemoveBackupLink, State::kWriting, State::kAfterBackupLink,
     State::kAfterBackupLink, "apply: removeBackupLink"},
    {State::kAfterExchange, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRemoveSecondName, State::kResultMarked, State::kAfterExchange, State::kAfterExchange,
     "apply: removeSecondName"},
    {State::kInsideLastRename, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kRemoveSecondName, State::kResultMarked, State::kInsideLastRename,
     State::kInsideLastRename, "apply: removeSecondName"},
    {State::kOriginalAtTemporary, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kNameBackup, State::kResultMarked, State::kOriginalAtTemporary,
     State::kOriginalAtTemporary, "apply: nameBackup"},
    // Cut only once closed: Windows lets no one write a file this run holds open.
    {State::kResultMarked, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kRecordingOpen, Step::kCloseRecordingFirst, State::kResultMarked, State::kResultMarked,
     State::kResultMarked, "the caller, which closes the recording"},
    {State::kResultMarked, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kNothing,
     Step::kCutMark, State::kClean, State::kResultMarked, State::kResultMarked, "apply: cutMark"},
    {State::kAwaitingItsName, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kNameResult, State::kResultMarked, State::kAwaitingItsName,
     State::kInsideLastRename, "apply: nameResult"},
    {State::kClaimAtBackup, Origin::kLeftover, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRemoveBackupClaim, State::kClean, State::kClaimAtBackup, State::kClaimAtBackup,
     "apply: removeClaim"},
    {State::kClaimAtTemporary, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kRemoveTemporaryClaim, State::kClean, State::kClaimAtTemporary,
     State::kClaimAtTemporary, "apply: removeClaim"},
    {State::kClaimAtRecording, Origin::kLeftover, Direction::kForward, InOrder::kEither,
     Held::kEither, Step::kRemoveRecordingClaim, State::kAwaitingItsName, State::kClaimAtRecording,
     State::kClaimAtRecording, "apply: removeClaim"},
    // What a killed run left, back: the states between the second order's renames, and the
    // result beside its original, go the undo's way.
    // Renamed only once closed: an open handle would follow the file to the temporary name.
    {State::kResultMarked, Origin::kLeftover, Direction::kBack, InOrder::kEither,
     Held::kRecordingOpen, Step::kCloseRecordingFirst, State::kResultMarked, State::kResultMarked,
     State::kResultMarked, "the caller, which closes the recording"},
    {State::kResultMarked, Origin::kLeftover, Direction::kBack, InOrder::kEither, Held::kNothing,
     Step::kUnnameResult, State::kAwaitingItsName, State::kResultMarked, State::kInsideLastRename,
     "apply: unnameResult"},
    {State::kAwaitingItsName, Origin::kLeftover, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kNameOriginal, State::kResultBesideOriginal, State::kAwaitingItsName,
     State::kAfterBackupLink, "apply: nameOriginal"},
    {State::kResultBesideOriginal, Origin::kLeftover, Direction::kBack, InOrder::kEither,
     Held::kEither, Step::kRemoveResult, State::kClean, State::kResultBesideOriginal,
     State::kResultBesideOriginal, "apply: removeResult, once the undo compared it"},
    // This run's own result, forward: the two orders.
    {State::kWriting, Origin::kOwn, Direction::kForward, InOrder::kLinked, Held::kEither,
     Step::kLinkBackup, State::kAfterBackupLink, State::kWriting, State::kWriting,
     "apply: linkBackup"},
    {State::kAfterBackupLink, Origin::kOwn, Direction::kForward, InOrder::kLinked, Held::kEither,
     Step::kExchange, State::kAfterExchange, State::kAfterBackupLink, State::kAfterBackupLink,
     "apply: exchange"},
    {State::kWriting, Origin::kOwn, Direction::kForward, InOrder::kInTurn, Held::kEither,
     Step::kRenameToBackup, State::kAwaitingItsName, State::kWriting, State::kAfterBackupLink,
     "apply: renameToBackup"},
    {State::kAfterBackupLink, Origin::kOwn, Direction::kForward, InOrder::kInTurn, Held::kEither,
     Step::kRemoveRecordingName, State::kAwaitingItsName, State::kAfterBackupLink,
     State::kAfterBackupLink, "apply: removeRecordingName"},
    {State::kAfterExchange, Origin::kOwn, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kRemoveSecondName, State::kResultMarked, State::kAfterExchange, State::kAfterExchange,
     "apply: removeSecondName"},
    {State::kAwaitingItsName, Origin::kOwn, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kNameResult, State::kResultMarked, State::kAwaitingItsName, State::kInsideLastRename,
     "apply: nameResult"},
    {State::kResultMarked, Origin::kOwn, Direction::kForward, InOrder::kEither, Held::kEither,
     Step::kCutMark, State::kClean, State::kResultMarked, State::kResultMarked, "apply: cutMark"},
    // This run's own result, back, from a refusal or a change (and the undo's own renames).
    {State::kResultMarked, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kUnnameResult, State::kAwaitingItsName, State::kResultMarked, State::kInsideLastRename,
     "apply: unnameResult"},
    {State::kAwaitingItsName, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kNameOriginal, State::kResultBesideOriginal, State::kAwaitingItsName,
     State::kAfterBackupLink, "apply: nameOriginal"},
    {State::kResultBesideOriginal, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kRemoveTemporary, State::kClean, State::kResultBesideOriginal,
     State::kResultBesideOriginal, "apply: removeTemporary"},
    {State::kInsideLastRename, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kRemoveSecondName, State::kResultMarked, State::kInsideLastRename,
     State::kInsideLastRename, "apply: removeSecondName"},
    {State::kAfterExchange, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kExchangeBack, State::kAfterBackupLink, State::kAfterExchange, State::kAfterExchange,
     "apply: exchangeBack"},
    {State::kAfterBackupLink, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kRemoveBackupLink, State::kWriting, State::kAfterBackupLink, State::kAfterBackupLink,
     "apply: removeBackupLink"},
    {State::kWriting, Origin::kOwn, Direction::kBack, InOrder::kEither, Held::kEither,
     Step::kRemoveTemporary, State::kClean, State::kWriting, State::kWriting,
     "apply: removeTemporary"},
    // The result an undo compared, back to its original, and forward again from a refusal.
    {State::kClean, Origin::kUndo, Direction::kBack, InOrder::kEither, Held::kNothing,
     Step::kMarkResult, State::kResultMarked, State::kClean, State::kClean, "apply: markResult"},
    {State::kResultMarked, Origin::kUndo, Direction::kBack, InOrder::kEither, Held::kNothing,
     Step::kUnnameResult, State::kAwaitingItsName, State::kResultMarked, State::kInsideLastRename,
     "apply: unnameResult"},
    {State::kAwaitingItsName, Origin::kUndo, Direction::kBack, InOrder::kEither, Held::kNothing,
     Step::kNameOriginal, State::kResultBesideOriginal, State::kAwaitingItsName,
     State::kAfterBackupLink, "apply: nameOriginal"},
    {State::kResultBesideOriginal, Origin::kUndo, Direction::kBack, InOrder::kEither,
     Held::kNothing, Step::kRemoveResult, State::kClean, State::kResultBesideOriginal,
     State::kResultBesideOriginal, "apply: removeResult, once the undo compared it"},
    // Stopped inside one of its renames back, each half of a link and an unlink taken: forward
    // again, the second name goes first.
    {State::kInsideLastRename, Origin::kUndo, Direction::kForward, InOrder::kEither, Held::kNothing,
     Step::kRemoveSecondName, State::kResultMarked, State::kInsideLastRename,
     State::kInsideLastRename, "apply: removeSecondName"},
    {State::kAfterBackupLink, Origin::kUndo, Direction::kForward, InOrder::kEither, Held::kNothing,
     Step::kRemoveRecordingName, State::kAwaitingItsName, State::kAfterBackupLink,
     State::kAfterBackupLink, "apply: removeRecordingName"},
    {State::kAwaitingItsName, Origin::kUndo, Direction::kForward, InOrder::kEither, Held::kNothing,
     Step::kNameResult, State::kResultMarked, State::kAwaitingItsName, State::kInsideLastRename,
     "apply: nameResult"},
    {State::kResultMarked, Origin::kUndo, Direction::kForward, InOrder::kEither, Held::kNothing,
     Step::kCutMark, State::kClean, State::kResultMarked, State::kResultMarked, "apply: cutMark"},
};

// The row of any origin and direction in which `step` is taken at `from`, or null: one step from
// one state leads to the same states whoever takes it (asserted below), so apply() needs no more.
constexpr const Row* rowOf(State from, Step step) {
  for (const Row& row : kRows) {
    if (row.from == from && row.step == step) return &row;
  }
  return nullptr;
}

constexpr bool everyStepLeadsOneWay() {
  for (const Row& row : kRows) {
    const Row* first = rowOf(row.from, row.step);
    if (first->to != row.to || first->refused != row.refused || first->half != row.half) {
      return false;
    }
  }
  return true;
}
static_assert(everyStepLeadsOneWay(), "a step from one state must lead to the same states");

// The row of `origin` for `state` in `direction`, or null.
constexpr const Row* rowOf(State state, Origin origin, Direction direction, InOrder order,
                           Held held) {
  for (const Row& row : kRows) {
    if (row.from == state && row.origin == origin && row.direction == direction &&
        (row.order == InOrder::kEither || order == InOrder::kEither || row.order == order) &&
        (row.held == Held::kEither || held == Held::kEither || row.held == held)) {
      return &row;
    }
  }
  return nullptr;
}

// The step that brings what a killed run left nearer to rest: a pure function of what stands,
// what the run holds and which way it goes.
constexpr Step next(State state, Holding holding, Direction direction = Direction::kForward) {
  const Held held = holding == Holding::kRecordingOpen ? Held::kRecordingOpen : Held::kNothing;
  const Row* back = direction == Direction::kBack
                        ? rowOf(state, Origin::kLeftover, Direction::kBack, InOrder::kEither, held)
                        : nullptr;
  const Row* row = back != nullptr ? back
                                   : rowOf(state, Origin::kLeftover, Direction::kForward,
                                           InOrder::kEither, held);
  return row != nullptr ? row->step : Step::kRefuse;
}

// This run's own result: the step from the state its last step left, on (kForward) until the
// result is in place and unmarked, or back (kBack, after a refusal or a change of the recording)
// until nothing of the run is left. kNone once there.
constexpr Step nextOwn(State state, Direction direction, Order order) {
  const Row* row =
      rowOf(state, Origin::kOwn, direction,
            order == Order::kLinkAndExchange ? InOrder::kLinked : InOrder::kInTurn, Held::kEither);
  return row != nullptr ? row->step : Step::kNone;
}

// An undo's compared result: the step from the state its last step left, back until the
// original is under the recording's name and the result removed, or forward again (after a
// refusal) until the result is back in place and unmarked. kNone once there.
constexpr Step nextUndo(State state, Direction direction) {
  const Row* row = rowOf(state, Origin::kUndo, direction, InOrder::kEither, Held::kNothing);
  return row != nullptr ? row->step : Step::kNone;
}

// Where `step` taken at `from` leads once taken; `from` itself where no row says.
constexpr State reached(State from, Step step) {
  const Row* row = rowOf(from, step);
  return row != nullptr ? row->to : from;
}

}  // namespace korvane

#endif  // KORVANE_IN_PLACE_STATE_H_
