// Internal structures shared by the toolkit's sources. Objects form a tree of
// lv_obj_t; a screen is an object without parent that belongs to a display.
// Layout is lazy: a change marks the highest object whose box it can move, and
// only those objects are laid out again, before drawing or when a size or
// coordinate is asked for. Drawing is lazy too: changes invalidate areas of the
// display, and the refresh timer draws only those areas into the display's
// framebuffer and sends only them to the window.
#pragma once

#include "lvgl.h"

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

namespace Toolkit {

struct DrawContext;
class X11Presenter;

struct WidgetData {
    virtual ~WidgetData() = default;
};

// An object class: what its objects are made with and how they behave, each
// part optional. A class builds on its base: constructors run from the base
// down, destructors from the class up, and an event goes to the nearest class
// that handles events, which passes it on to its base with eventBase.
struct ObjClass {
    const ObjClass* base_class;
    void (*constructor_cb)(const ObjClass* cls, lv_obj_t* obj);
    void (*destructor_cb)(const ObjClass* cls, lv_obj_t* obj);
    void (*event_cb)(const ObjClass* cls, lv_event_t* e);
    const char* name;
    int32_t width_def;
    int32_t height_def;
    uint32_t defaultFlags;
    void (*drawMain)(lv_obj_t* obj, DrawContext& ctx);
    // The content's own size; `contentWidth` is the width available to wrap text, -1 for none.
    lv_point_t (*selfSize)(lv_obj_t* obj, int32_t contentWidth);
};

enum class StyleKind : uint8_t { Theme, User, Local };

struct StyleRef {
    lv_style_t* style;
    lv_style_selector_t selector;
    StyleKind kind;
};

struct StyleProp {
    uint32_t prop;
    lv_style_value_t value;
};

// An object's main-part style values, each looked up once and kept until its
// styles or its state change (which empties this object's cache alone) or a
// style object changes (which empties every object's, as many may share it).
// A text property that the object's own styles leave unset is marked as its
// parent's: it is asked of the parent each time, so a parent's change needs no
// walk down the tree.
struct StyleCache {
    uint32_t generation = 0; // the entries hold while this is the styles' generation; 0 never is
    std::bitset<LV_STYLE_PROP_COUNT> known;
    std::bitset<LV_STYLE_PROP_COUNT> parents;
    std::array<lv_style_value_t, LV_STYLE_PROP_COUNT> values;
};

// The values of an object's other parts (indicator, knob, ...) looked up so
// far, kept like the main part's until its styles or its state change or a
// style object changes. A value the part takes from the parent is not kept.
struct PartStyleCache {
    struct Entry {
        lv_part_t part;
        uint32_t prop;
        lv_style_value_t value;
    };
    uint32_t generation = 0;
    std::vector<Entry> entries;
};

// What drawing needs of an object's main part, looked up together once per
// change of its styles and kept side by side, so a frame reads an object's
// box from a few cache lines instead of one look-up per property.
struct BoxStyle {
    uint32_t generation = 0; // holds while this is the styles' generation and the object's styles are unchanged
    int32_t opa = 0;
    int32_t rotation = 0;
    int32_t radius = 0;
    int32_t bgOpa = 0;
    int32_t borderWidth = 0;
    int32_t borderOpa = 0;
    int32_t borderSide = 0;
    int32_t outlineWidth = 0;
    int32_t outlinePad = 0;
    int32_t outlineOpa = 0;
    int32_t shadowWidth = 0;
    int32_t shadowSpread = 0;
    int32_t shadowOffsetX = 0;
    int32_t shadowOffsetY = 0;
    int32_t shadowOpa = 0;
    lv_color_t bgColor{};
    lv_color_t borderColor{};
    lv_color_t outlineColor{};
    lv_color_t shadowColor{};
};

} // namespace Toolkit

struct lv_event_dsc_t {
    lv_event_cb_t cb = nullptr;
    lv_event_code_t filter = LV_EVENT_ALL;
    void* user_data = nullptr;
    bool removed = false;
};

struct lv_event_t {
    void* target = nullptr;
    void* current_target = nullptr;
    lv_event_code_t code = 0;
    void* user_data = nullptr;
    void* param = nullptr;
    lv_indev_t* indev = nullptr;
    bool stop_processing = false;
};

struct lv_obj_t {
    const Toolkit::ObjClass* cls = nullptr;
    lv_obj_t* parent = nullptr;
    std::vector<lv_obj_t*> children;
    lv_display_t* display = nullptr; // set on screens only
    lv_area_t coords{0, 0, -1, -1};
    int32_t notifiedW = 0;
    int32_t notifiedH = 0;
    uint32_t flags = 0;
    lv_state_t state = 0;
    std::vector<Toolkit::StyleRef> styles;
    mutable Toolkit::StyleCache styleCache;
    mutable Toolkit::BoxStyle boxStyle;
    mutable Toolkit::PartStyleCache partStyleCache;
    std::vector<lv_event_dsc_t*> events;
    std::vector<lv_observer_t*> observers;
    void* user_data = nullptr;
    std::unique_ptr<Toolkit::WidgetData> ext;
    lv_group_t* group = nullptr;
    bool layoutDirty = false; // screens only: some object of the tree waits for layout
    bool layoutInvalid = false; // this object is to be placed again in its parent, with its subtree
    bool layoutBelow = false; // some descendant is to be placed again: the layout pass goes down through here
    bool dead = false;
};

struct lv_timer_t {
    lv_timer_cb_t cb = nullptr;
    uint32_t period = 0;
    uint32_t lastRun = 0;
    int32_t repeatCount = -1;
    bool paused = false;
    bool dead = false;
    void* user_data = nullptr;
};

struct lv_display_t {
    int32_t hor = 0;
    int32_t ver = 0;
    std::vector<uint32_t> framebuffer; // 0xAARRGGBB, alpha unused
    lv_obj_t* active = nullptr;
    lv_obj_t* top = nullptr;
    std::vector<lv_obj_t*> screens;
    std::vector<lv_area_t> invalidAreas; // joined where that saves drawing
    std::vector<lv_area_t> drawnAreas; // the areas of the frame being drawn, kept to spare allocations
    lv_timer_t* refreshTimer = nullptr; // paused while there is nothing to lay out or draw
    bool fullRefresh = false; // for comparisons: lay out and draw everything each frame
    std::vector<lv_event_dsc_t> events;
    int eventDepth = 0; // dispatches of this display's events running
    void* user_data = nullptr;
    void* driver_data = nullptr;
    SDL_Window* window = nullptr;
    SDL_Surface* frame = nullptr; // the framebuffer as SDL sees it, made again when the framebuffer moves
    Toolkit::X11Presenter* presenter = nullptr; // owned; sends frames to an X11 window without SDL's surface
    float zoom = 1.0f;
    uint32_t framesDrawn = 0;
};

struct lv_group_t {
    std::vector<lv_obj_t*> objs;
    lv_obj_t* focused = nullptr;
};

struct lv_indev_t {
    lv_indev_type_t type = LV_INDEV_TYPE_NONE;
    lv_indev_read_cb_t read_cb = nullptr;
    void* user_data = nullptr;
    void* driver_data = nullptr;
    lv_indev_mode_t mode = LV_INDEV_MODE_TIMER;
    lv_display_t* display = nullptr;
    lv_group_t* group = nullptr;
    lv_timer_t* readTimer = nullptr;
    std::vector<lv_event_dsc_t*> events;
    // Last data read.
    lv_point_t point{0, 0};
    lv_indev_state_t state = LV_INDEV_STATE_RELEASED;
    uint32_t key = 0;
    // Pointer processing.
    lv_obj_t* actObj = nullptr;
    uint32_t pressTime = 0;
    uint32_t longRepeatTime = 0;
    bool longPressSent = false;
    bool pressed = false;
    // Keypad processing.
    uint32_t lastKey = 0;
    bool keyPressed = false;
};

namespace Toolkit {

// ---- core (Core.cpp)
struct Globals {
    bool initialized = false;
    uint32_t tick = 0;
    lv_tick_get_cb_t tickCb = nullptr;
    std::vector<lv_timer_t*> timers;
    std::vector<lv_display_t*> displays;
    lv_display_t* defaultDisplay = nullptr;
    std::vector<lv_indev_t*> indevs;
    lv_indev_t* activeIndev = nullptr;
    lv_group_t* defaultGroup = nullptr;
    std::vector<lv_group_t*> groups;
    size_t liveObjects = 0;
    int eventDepth = 0;
    std::vector<lv_obj_t*> graveyard; // deleted during an event, freed after it
    // Reads the window system's events at the start of each timer handler pass.
    void (*eventPump)() = nullptr;
    // A program's own SDL mouse pair, in place of the built-in one when set.
    lv_sdl_mouse_create_cb_t mouseCreate = nullptr;
    lv_sdl_mouse_handler_cb_t mouseHandler = nullptr;
    // When SDL last read the window system, if it has since the last window was made.
    std::chrono::steady_clock::time_point lastSdlPump;
    bool sdlPumped = false;
};
Globals& globals();
void ensureCore();
// Only for a process that exits at once: the timer handler that may be running never resumes.
void releaseTimersBeforeExit();

// ---- subjects (Subject.cpp)
inline std::vector<lv_observer_t*>& objectObservers(lv_obj_t* obj)
{
    return obj->observers;
}
void removeObserversOfObject(lv_obj_t* obj);

// ---- objects and events (Object.cpp)
lv_obj_t* createObject(const ObjClass* cls, lv_obj_t* parent);
// Runs the constructors of `cls` and its bases, the base's first.
void constructObject(const ObjClass* cls, lv_obj_t* obj);
// Runs the destructors of `cls` and its bases, the class's own first.
void destructObject(const ObjClass* cls, lv_obj_t* obj);
// Hands the event to `cls` or, if it handles none, to its nearest base that does.
void sendClassEvent(const ObjClass* cls, lv_event_t* e);
// Hands the event to the nearest base of `cls` that handles events.
void eventBase(const ObjClass* cls, lv_event_t* e);
lv_obj_t* screenOf(const lv_obj_t* obj);
lv_display_t* displayOf(const lv_obj_t* obj);
bool isLive(const lv_obj_t* obj);
lv_result_t sendEvent(lv_obj_t* obj, lv_event_code_t code, void* param, lv_indev_t* indev);
lv_result_t sendIndevEvent(lv_indev_t* indev, lv_event_code_t code, void* param);
void freeGraveyard();
extern const ObjClass objClass;

// ---- styles (Style.cpp)
lv_style_value_t styleGet(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
inline int32_t styleNum(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    return styleGet(obj, part, prop).num;
}
inline lv_color_t styleColor(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    return styleGet(obj, part, prop).color;
}
// A part's box values, as styleNum and styleColor give them; the main part's
// are kept in the object until its styles change.
void lookUpBoxStyle(const lv_obj_t* obj, lv_part_t part, BoxStyle& box);
const BoxStyle& mainBoxStyle(const lv_obj_t* obj);
void freeLocalStyles(lv_obj_t* obj);
// The object's styles or state changed: its look-ups start again, its box and area follow.
void styleChanged(lv_obj_t* obj);

// ---- the default theme (Theme.cpp)
void applyTheme(lv_obj_t* obj);

// ---- layout (Layout.cpp, with Flex.cpp and Grid.cpp)
// The object's box or content changed: it, or the ancestor it can move, is laid out again.
void markLayoutDirty(const lv_obj_t* obj);
// How many objects the layout has placed since the start (for measurements).
uint32_t laidOutCount();
void updateLayout(lv_obj_t* screen);
bool layoutRunning();
int32_t spaceLeft(const lv_obj_t* obj);
int32_t spaceRight(const lv_obj_t* obj);
int32_t spaceTop(const lv_obj_t* obj);
int32_t spaceBottom(const lv_obj_t* obj);
// The box inside the padding and the border.
lv_area_t contentArea(const lv_obj_t* obj);
inline int32_t areaWidth(const lv_area_t& a)
{
    return a.x2 - a.x1 + 1;
}
inline int32_t areaHeight(const lv_area_t& a)
{
    return a.y2 - a.y1 + 1;
}

// ---- display and drawing (Display.cpp, Draw.cpp)
void invalidateArea(lv_display_t* disp, const lv_area_t& area);
void invalidateObject(const lv_obj_t* obj);
// Wakes the display's refresh timer: something waits to be laid out or drawn.
void requestRefresh(lv_display_t* disp);
void refreshDisplay(lv_display_t* disp);
// Draws the screen's objects that the clip holds, leaving out, when `cover` is
// set, what comes before that object (whose background covers the clip).
void drawScreen(lv_display_t* disp, lv_obj_t* screen, const lv_area_t& clip, const lv_obj_t* cover = nullptr);
// Sends the areas just drawn into the framebuffer to the display's window.
void presentDisplay(lv_display_t* disp, const std::vector<lv_area_t>& areas);
void destroyWindow(lv_display_t* disp);

// ---- fonts (Font.cpp)
struct TextLine {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> alpha; // width * height coverage
};
struct TextBlock {
    std::string text;
    const lv_font_t* font = nullptr;
    int32_t maxWidth = -1;
    int32_t letterSpace = 0;
    int32_t lineSpace = 0;
    std::vector<TextLine> lines;
    int32_t lineHeight = 0;
};
// Lays out and renders `text` into lines; reuses the block when nothing changed.
void renderText(TextBlock& block, const char* text, const lv_font_t* font, int32_t maxWidth, int32_t letterSpace,
                int32_t lineSpace);
// Measured once per text, font, letter and line space and width, then remembered.
lv_point_t measureText(const char* text, const lv_font_t* font, int32_t letterSpace, int32_t lineSpace,
                       int32_t maxWidth);
void forgetMeasuredSizes();
const lv_font_t* defaultFont();
void closeFonts();

// ---- software drawing (Draw.cpp)
struct DrawContext {
    uint32_t* buf = nullptr; // 0xAARRGGBB pixels of the display, row after row
    int32_t stride = 0;
    lv_area_t clip{0, 0, -1, -1};
    lv_opa_t opa = LV_OPA_COVER;
};
lv_opa_t mixOpa(lv_opa_t a, lv_opa_t b);
bool intersect(const lv_area_t& a, const lv_area_t& b, lv_area_t& out);
void fillRoundRect(DrawContext& ctx, const lv_area_t& a, int32_t radius, lv_color_t color, lv_opa_t opa);
void strokeRoundRect(DrawContext& ctx, const lv_area_t& a, int32_t radius, int32_t width, lv_color_t color,
                     lv_opa_t opa, lv_border_side_t sides);
void drawShadow(DrawContext& ctx, const lv_area_t& a, int32_t radius, int32_t width, lv_color_t color, lv_opa_t opa);
void drawArc(DrawContext& ctx, float cx, float cy, float radius, int32_t width, float startDeg, float endDeg,
             lv_color_t color, lv_opa_t opa, bool rounded);
void drawLine(DrawContext& ctx, float x0, float y0, float x1, float y1, int32_t width, lv_color_t color, lv_opa_t opa,
              bool rounded);
void drawMask(DrawContext& ctx, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* alpha, lv_color_t color,
              lv_opa_t opa);
void drawRotatedRect(DrawContext& ctx, const lv_area_t& a, int32_t radius, float angleDeg, float pivotX, float pivotY,
                     lv_color_t color, lv_opa_t opa);
int32_t effectiveRadius(const lv_area_t& a, int32_t radius);
// Shadow, background, border and outline of one part of an object, from its styles.
void drawBox(const BoxStyle& box, const lv_area_t& area, DrawContext& ctx);
void drawPartBox(const lv_obj_t* obj, lv_part_t part, const lv_area_t& area, DrawContext& ctx);
void drawText(DrawContext& ctx, const TextBlock& block, const lv_area_t& area, lv_text_align_t align, lv_color_t color,
              lv_opa_t opa);

// ---- input (Indev.cpp) and groups (Group.cpp)
void indevObjectDeleted(lv_obj_t* obj);
void groupObjectDeleted(lv_obj_t* obj);
void processIndev(lv_indev_t* indev, const lv_indev_data_t& data);
lv_obj_t* hitTest(lv_display_t* disp, const lv_point_t& point);

} // namespace Toolkit
