#pragma once

// For tests of components: the toolkit fixture, the GUI dispatcher sending
// into a recording channel, and the shared project model reset to the default
// project with the initial selection.

#include <memory>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/GuiEventDispatcher.hpp"
#include "gui/LVGL/v3/ProjectData.hpp"
#include "support/RecordingChannel.hpp"
#include "support/ToolkitFixture.hpp"

namespace TestSupport {

class ComponentFixture : public ToolkitFixture {
protected:
    void SetUp() override
    {
        ToolkitFixture::SetUp();
        dispatcher = std::make_unique<EventDispatcher>(&channel, nullptr);
        GUI::eventDispatcher = dispatcher.get();
        resetProject(GUI::V3::ProjectData::createDefaultProject());
    }

    void TearDown() override
    {
        GUI::eventDispatcher = nullptr;
        ToolkitFixture::TearDown();
    }

    // Stores the project and brings the selection back to pattern 0, track 0,
    // circle 0 and no note.
    static void resetProject(const GUI::V3::Project& project)
    {
        GUI::V3::ProjectData* data = GUI::V3::ProjectData::getInstance();
        data->setProject(project);
        data->getSelection().trackIndex = 0;
        data->setCurrentPattern(0);
    }

    static GUI::V3::ProjectData& model() { return *GUI::V3::ProjectData::getInstance(); }

    RecordingChannel channel;
    std::unique_ptr<EventDispatcher> dispatcher;
};

} // namespace TestSupport
