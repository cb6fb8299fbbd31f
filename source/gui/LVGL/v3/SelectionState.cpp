/*
 * Initialises each selection subject as an integer subject holding its index field's starting
 * value, with the circles-changed subject starting at 0. The destructor deinitialises all six
 * subjects.
 */
#include "gui/LVGL/v3/SelectionState.hpp"

namespace GUI::V3 {

SelectionState::SelectionState()
{
    lv_subject_init_int(&patternSubject, patternIndex);
    lv_subject_init_int(&trackSubject, trackIndex);
    lv_subject_init_int(&circleSubject, circleIndex);
    lv_subject_init_int(&circlesChangedSubject, 0);
    lv_subject_init_int(&subdivisionSubject, subdivisionIndex);
    lv_subject_init_int(&noteSubject, noteIndex);
}

SelectionState::~SelectionState()
{
    // Deinitialising a subject detaches its observers, so nothing is notified through a destroyed
    // state.
    lv_subject_deinit(&patternSubject);
    lv_subject_deinit(&trackSubject);
    lv_subject_deinit(&circleSubject);
    lv_subject_deinit(&circlesChangedSubject);
    lv_subject_deinit(&subdivisionSubject);
    lv_subject_deinit(&noteSubject);
}

} // namespace GUI::V3
