#pragma once

#include <lvgl.h>

namespace GUI::V3 {

// The current selection and the subjects through which components follow it.
// The subjects only signal: observers read the index fields (and the project),
// not the subjects' own values. The track subject's value stays 0, because a
// track change writes `trackIndex` and notifies without setting the subject.
// GUI thread only; observers run inside the call that notifies them.
struct SelectionState {
    int patternIndex = 0;
    int trackIndex = 0;
    int circleIndex = 0;
    int subdivisionIndex = -1; // -1: no subdivision selected
    int noteIndex = -1; // -1: no note selected

    lv_subject_t patternSubject;
    lv_subject_t trackSubject;
    lv_subject_t circleSubject;
    lv_subject_t circlesChangedSubject; // notified when a circle is added or deleted
    lv_subject_t subdivisionSubject;
    lv_subject_t noteSubject;

    SelectionState();
    ~SelectionState();
    // Observers hold the subjects' addresses.
    SelectionState(const SelectionState&) = delete;
    SelectionState& operator=(const SelectionState&) = delete;
};

} // namespace GUI::V3
