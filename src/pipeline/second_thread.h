#ifndef KORVANE_PIPELINE_SECOND_THREAD_H_
#define KORVANE_PIPELINE_SECOND_THREAD_H_

namespace korvane {

// Whether a second thread would run beside this one: not when the process may use one
// processor only (taskset, a batch system's slot), where the two would take turns and every
// hand-off between them would cost a switch.
bool secondThreadHelps();

}  // namespace korvane

#endif  // KORVANE_PIPELINE_SECOND_THREAD_H_
