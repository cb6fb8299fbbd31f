/*
 * Checks the sidebar: a 40 px wide column with the instrument button above the sequence button.
 * Each button's label has one letter per line. The button for the screen id given to the
 * constructor is drawn dark with white text, and the other is light. The second case registers two
 * bare screens with ScreenManager and checks that each button loads its screen.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <lv_test_hooks.h>
#include <lvgl.h>

#include "gui/LVGL/ScreenManager.hpp"
#include "gui/LVGL/v3/Component/SidebarComponent.hpp"
#include "support/ComponentFixture.hpp"

using GUI::ScreenManager;
using GUI::V3::SidebarComponent;

namespace {

// A bare screen to register under an id.
class BareScreen : public GUI::V3::IScreen {
public:
    void init() override { root = lv_obj_create(nullptr); }
    void update() override {}
    lv_obj_t* getScreen() override { return root; }

private:
    lv_obj_t* root = nullptr;
};

class SidebarComponentTest : public TestSupport::ComponentFixture {
protected:
    // The constructor takes the id of the screen the sidebar belongs to, which decides which
    // button is dark.
    std::unique_ptr<SidebarComponent> makeSidebar(int activeScreen)
    {
        auto sidebar = std::make_unique<SidebarComponent>(activeScreen);
        sidebar->init(screen);
        return sidebar;
    }

    static uint32_t textColour(lv_obj_t* button)
    {
        // Reads the colour of child 0, the label, and keeps the low 24 bits so it compares against
        // the 0xRRGGBB values in the cases.
        return lv_color_to_u32(lv_obj_get_style_text_color(lv_obj_get_child(button, 0), LV_PART_MAIN)) & 0xFFFFFFU;
    }
};

// Expected background and text colours of both buttons for one active screen.
struct LookCase {
    int activeScreen;
    uint32_t instrumentBg, instrumentText, sequenceBg, sequenceText;
};

TEST_F(SidebarComponentTest, TheButtonOfItsOwnScreenIsDark)
{
    const std::vector<LookCase> cases = {
        {GUI::ScreenId::Instrument, 0x3C3C3C, 0xFFFFFF, 0xE0E0E0, 0x1A1A1A},
        {GUI::ScreenId::Sequencer, 0xE0E0E0, 0x1A1A1A, 0x3C3C3C, 0xFFFFFF},
    };
    for (const LookCase& c : cases) {
        SCOPED_TRACE(c.activeScreen);
        auto sidebar = makeSidebar(c.activeScreen);
        lv_obj_t* instrument = sidebar->getInstrumentButton();
        lv_obj_t* sequence = sidebar->getSequenceButton();
        const lv_point_t top = centreOf(instrument);
        const lv_point_t bottom = centreOf(sequence);
        EXPECT_LT(top.y, bottom.y);
        // Samples 100 px above the instrument button's centre and 100 px below the sequence
        // button's; with 240 px tall buttons this is still 20 px inside each one.
        EXPECT_EQ(pixelAt(top.x - 12, top.y - 100), c.instrumentBg);
        EXPECT_EQ(pixelAt(bottom.x - 12, bottom.y + 100), c.sequenceBg);
        EXPECT_EQ(textColour(instrument), c.instrumentText);
        EXPECT_EQ(textColour(sequence), c.sequenceText);
        // A newline after every letter makes the label read downwards.
        EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(instrument, 0)), "I\nn\ns\nt\nr\nu\nm\ne\nn\nt");
        EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(sequence, 0)), "S\ne\nq\nu\ne\nn\nc\ne");
        EXPECT_EQ(lv_obj_get_width(sidebar->getObject()), 40);
        EXPECT_EQ(lv_obj_get_height(instrument), 240);
    }
}

TEST_F(SidebarComponentTest, ItsButtonsLoadTheInstrumentAndSequencerScreens)
{
    BareScreen sequencer;
    BareScreen instrument;
    sequencer.init();
    instrument.init();
    ScreenManager* manager = ScreenManager::getInstance();
    manager->addScreen(GUI::ScreenId::Sequencer, &sequencer);
    manager->addScreen(GUI::ScreenId::Instrument, &instrument);
    auto sidebar = std::make_unique<SidebarComponent>(GUI::ScreenId::Sequencer);
    // The sidebar sits on the sequencer root, so it can be clicked only while that screen is
    // active.
    sidebar->init(sequencer.getScreen());
    manager->loadScreen(GUI::ScreenId::Sequencer);

    click(sidebar->getInstrumentButton());
    EXPECT_EQ(manager->getCurrentScreen(), &instrument);
    EXPECT_EQ(lv_screen_active(), instrument.getScreen());

    // The sequencer screen is brought back so the sidebar is on screen again; clicking Sequence
    // then reloads the screen already shown, and it must stay current.
    manager->loadScreen(GUI::ScreenId::Sequencer);
    click(sidebar->getSequenceButton());
    EXPECT_EQ(manager->getCurrentScreen(), &sequencer);
    EXPECT_EQ(lv_screen_active(), sequencer.getScreen());
}

} // namespace
