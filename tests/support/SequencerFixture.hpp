#pragma once

// For tests of the sequencer screen's components and widgets: the toolkit
// fixture with the program's project reset to the default project, a second
// injected pointer as the right-button device, and the GUI dispatcher, whose
// sent messages are recorded and whose inbox is fed through a private segment.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/RightButtonDevice.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/RecordingChannel.hpp"
#include "support/ToolkitFixture.hpp"

namespace TestSupport {

// The GUI dispatcher of a test.
class GuiMessages {
public:
    GuiMessages() : inbox(uniqueSegmentName("qvGuiTest"), "audio"), dispatcher(&recorder, &inbox)
    {
        inbox.startReaderThread();
    }
    ~GuiMessages() { inbox.stopReaderThread(); }

    // Puts {"type", "data"} in the inbox and dispatches it; false when no
    // handler took it within a second. What a handler throws comes out here.
    bool deliver(const std::string& type, const nlohmann::json& data)
    {
        inbox.send(nlohmann::json{{"type", type}, {"data", data}}.dump());
        return waitUntil([this] { return dispatcher.processNextMessage(); });
    }

    std::vector<nlohmann::json>& sent() { return recorder.sent; }
    // The messages of one type sent so far, in order.
    std::vector<nlohmann::json> sentOfType(const std::string& type) const
    {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& message : recorder.sent) {
            if (message.value("type", "") == type) {
                found.push_back(message);
            }
        }
        return found;
    }

    RecordingChannel recorder;
    IPC::SharedMemory inbox;
    EventDispatcher dispatcher;
};

class SequencerFixture : public ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        rightPointer = lv_test_pointer_create();
        GUI::setRightButtonDevice(rightPointer);
        resetProject(GUI::V3::ProjectData::createDefaultProject());
        GUI::eventDispatcher = &messages.dispatcher;
    }

    void TearDown() override
    {
        GUI::eventDispatcher = nullptr;
        GUI::setRightButtonDevice(nullptr);
        ToolkitFixture::TearDown();
    }

    // Whether no observer is left on any subject of the selection.
    static bool selectionHasNoObservers()
    {
        GUI::V3::SelectionState& s = selection();
        for (lv_subject_t* subject : {&s.patternSubject, &s.trackSubject, &s.circleSubject, &s.circlesChangedSubject,
                                      &s.subdivisionSubject, &s.noteSubject}) {
            if (subject->observers_head != nullptr) {
                return false;
            }
        }
        return true;
    }

    // Stores the project and brings the selection back to pattern 0, track 0,
    // circle 0 and no note, with every subject in line.
    static void resetProject(const GUI::V3::Project& project)
    {
        GUI::V3::ProjectData* data = GUI::V3::ProjectData::getInstance();
        data->setProject(project);
        data->getSelection().trackIndex = 0;
        data->setCurrentPattern(0);
    }

    static GUI::V3::ProjectData& data() { return *GUI::V3::ProjectData::getInstance(); }
    static GUI::V3::Project& project() { return data().getProject(); }
    static GUI::V3::SelectionState& selection() { return data().getSelection(); }

    void rightClick(const lv_obj_t* obj)
    {
        const lv_point_t centre = centreOf(obj);
        lv_test_pointer_click(rightPointer, centre.x, centre.y);
    }

    lv_indev_t* rightPointer = nullptr;
    GuiMessages messages;
};

} // namespace TestSupport
