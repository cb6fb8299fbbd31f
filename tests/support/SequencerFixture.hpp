#pragma once

// For tests of the sequencer screen's components and widgets: the component
// fixture, with a GUI dispatcher whose inbox is fed through a private segment
// so that tests can deliver messages to the handlers, and a second injected
// pointer as the right-button device.

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/RightButtonDevice.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "ipc/SharedMemory/SharedMemory.hpp"
#include "support/ComponentFixture.hpp"
#include "support/LoopbackDispatcher.hpp"
#include "support/TestSegments.hpp"

namespace TestSupport {

class SequencerFixture : public ComponentFixture {
protected:
    void SetUp() override
    {
        ComponentFixture::SetUp();
        segment = std::make_unique<TestSupport::PrivateSegment>("qvSequencerTest");
        inbox = std::make_unique<IPC::SharedMemory>(segment->name, "audio");
        inbox->startReaderThread();
        dispatcher = std::make_unique<EventDispatcher>(&channel, inbox.get());
        GUI::eventDispatcher = dispatcher.get();
        rightPointer = lv_test_pointer_create();
        GUI::setRightButtonDevice(rightPointer);
    }

    void TearDown() override
    {
        GUI::setRightButtonDevice(nullptr);
        ComponentFixture::TearDown();
        inbox->stopReaderThread();
    }

    // Puts {"type", "data"} in the GUI's inbox and dispatches it; false when
    // no handler took it within a second. What a handler throws comes out here.
    bool deliver(const std::string& type, const nlohmann::json& data)
    {
        inbox->send(nlohmann::json{{"type", type}, {"data", data}}.dump());
        return waitUntil([this] {
            return dispatcher->processNextMessage();
        });
    }

    static GUI::V3::Project& project() { return model().getProject(); }
    static GUI::V3::SelectionState& selection() { return model().getSelection(); }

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

    void rightClick(const lv_obj_t* obj)
    {
        const lv_point_t centre = centreOf(obj);
        lv_test_pointer_click(rightPointer, centre.x, centre.y);
    }

    // Declared first, so the segment is removed after the inbox closes it.
    std::unique_ptr<TestSupport::PrivateSegment> segment;
    std::unique_ptr<IPC::SharedMemory> inbox;
    lv_indev_t* rightPointer = nullptr;
};

} // namespace TestSupport
