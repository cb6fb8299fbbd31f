#pragma once

// For tests of what notifies the selection's subjects.

#include <map>
#include <string>
#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/SelectionState.hpp"

namespace TestSupport {

// Records, in order, the name of every subject of a selection that notifies.
class SubjectLog {
public:
    explicit SubjectLog(GUI::V3::SelectionState& selection)
    {
        watch(selection.patternSubject, "pattern");
        watch(selection.trackSubject, "track");
        watch(selection.circleSubject, "circle");
        watch(selection.circlesChangedSubject, "circlesChanged");
        watch(selection.subdivisionSubject, "subdivision");
        watch(selection.noteSubject, "note");
        names.clear(); // each observer ran once when it was added
    }
    ~SubjectLog()
    {
        for (lv_observer_t* observer : observers) {
            lv_observer_remove(observer);
        }
    }
    SubjectLog(const SubjectLog&) = delete;
    SubjectLog& operator=(const SubjectLog&) = delete;

    std::vector<std::string> names;

private:
    void watch(lv_subject_t& subject, const char* name)
    {
        subjectNames[&subject] = name;
        observers.push_back(lv_subject_add_observer(&subject, &SubjectLog::record, this));
    }

    static void record(lv_observer_t* observer, lv_subject_t* subject)
    {
        auto* log = static_cast<SubjectLog*>(lv_observer_get_user_data(observer));
        log->names.push_back(log->subjectNames.at(subject));
    }

    std::map<const lv_subject_t*, std::string> subjectNames;
    std::vector<lv_observer_t*> observers;
};

} // namespace TestSupport
