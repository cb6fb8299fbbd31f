#pragma once

// Sizes and positions shared by the screens, laid out for an 800 x 480 display.
// The derived values follow from the base values in integer arithmetic, so a
// change of a base value moves every component that depends on it.

namespace GUI {

inline constexpr int SCREEN_WIDTH = 800;
inline constexpr int SCREEN_HEIGHT = 480;
inline constexpr int TOP_BAR_HEIGHT = 46;
inline constexpr int SIDEBAR_WIDTH = 40;
inline constexpr int RIGHT_PANEL_WIDTH = 320;
inline constexpr int CIRCLE_VIEW_HEIGHT = 220;
inline constexpr int CIRCLE_CENTER_INSET = 56;
inline constexpr int CIRCLE_SELECTION_WIDTH = 72;
// Multiplier of the fixed pixel sizes of the top bar, pattern selector, ADSR
// editor, circle view and playhead.
inline constexpr float UI_SCALE = 1.0f;
// The display against which the synth and ADSR editors scale their sizes.
inline constexpr int DISPLAY_WIDTH = 800;
inline constexpr int DISPLAY_HEIGHT = 480;
// Added to both co-ordinates of the circles' centre in the circle view.
inline constexpr int CIRCLE_POSITION_OFFSET = -22;
// Diameter in pixels of a note dot.
inline constexpr int NOTE_DOT_SIZE = 14;

inline constexpr int WORKSPACE_HEIGHT = SCREEN_HEIGHT - TOP_BAR_HEIGHT;
inline constexpr int SEQUENCER_PANEL_WIDTH = SCREEN_WIDTH - RIGHT_PANEL_WIDTH;
inline constexpr int SEQUENCER_PANEL_X = SIDEBAR_WIDTH;
inline constexpr int SEQUENCER_PANEL_INNER_WIDTH = SEQUENCER_PANEL_WIDTH - SEQUENCER_PANEL_X;
inline constexpr int KEYBOARD_HEIGHT = WORKSPACE_HEIGHT - CIRCLE_VIEW_HEIGHT;
inline constexpr int CONTENT_WIDTH = SCREEN_WIDTH;
inline constexpr int CONTENT_HEIGHT = WORKSPACE_HEIGHT;
inline constexpr int CIRCLE_VIEW_X = SEQUENCER_PANEL_X;
inline constexpr int CIRCLE_VIEW_WIDTH = SEQUENCER_PANEL_INNER_WIDTH;
inline constexpr int CIRCLE_VIEW_RIGHT = CIRCLE_VIEW_X + CIRCLE_VIEW_WIDTH;
inline constexpr int CIRCLE_SELECTION_ITEM_WIDTH = CIRCLE_SELECTION_WIDTH;
inline constexpr int CIRCLE_SELECTION_ROW_HEIGHT = CIRCLE_VIEW_HEIGHT / 4;
inline constexpr int CIRCLE_CENTER_X = (CIRCLE_VIEW_WIDTH - CIRCLE_CENTER_INSET) / 2;
inline constexpr int CIRCLE_CENTER_Y = CIRCLE_VIEW_HEIGHT / 2 + 4;

} // namespace GUI
