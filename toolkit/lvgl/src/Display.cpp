// Displays, screens, invalidation and the refresh that draws what was invalidated.

#include "Arc.hpp"
#include "Internal.hpp"
#include "Line.hpp"
#include "Slider.hpp"

#include <algorithm>

namespace Toolkit {

namespace {

constexpr uint32_t kRefreshPeriodMs = 33;

void refreshTimerCb(lv_timer_t* t)
{
    refreshDisplay(static_cast<lv_display_t*>(t->user_data));
}

// How far an object paints past its box: its outline, shadow and turn.
int32_t paintedExtension(const lv_obj_t* obj)
{
    const BoxStyle& box = mainBoxStyle(obj);
    int32_t ext = 0;
    if (box.outlineWidth > 0) {
        ext = box.outlineWidth + std::max(0, box.outlinePad);
    }
    if (box.shadowWidth > 0) {
        int32_t ox = std::abs(box.shadowOffsetX);
        int32_t oy = std::abs(box.shadowOffsetY);
        ext = std::max(ext, box.shadowWidth + std::max(ox, oy) + std::max(0, box.shadowSpread));
    }
    if (box.rotation != 0) {
        ext += std::max(areaWidth(obj->coords), areaHeight(obj->coords));
    }
    return ext;
}

// The area an object paints, its outline and shadow included.
lv_area_t paintedArea(const lv_obj_t* obj)
{
    lv_area_t a = obj->coords;
    int32_t ext = paintedExtension(obj);
    if (obj->cls == &lineClass && ext == 0) {
        return linePaintedArea(obj, a);
    }
    // Knobs and rounded arc ends may reach past the object.
    if (obj->cls == &sliderClass || obj->cls == &arcClass) {
        ext += 24;
    }
    a.x1 -= ext, a.y1 -= ext, a.x2 += ext, a.y2 += ext;
    return a;
}

bool contains(const lv_area_t& outer, const lv_area_t& inner)
{
    return inner.x1 >= outer.x1 && inner.y1 >= outer.y1 && inner.x2 <= outer.x2 && inner.y2 <= outer.y2;
}

// Whether the object's background alone sets every pixel of the area, whatever
// was there: opaque, not turned, and the area inside the rows its corners
// leave whole.
bool paintsOverWholly(const lv_obj_t* obj, const BoxStyle& box, const lv_area_t& area)
{
    if (box.bgOpa < LV_OPA_COVER || box.rotation != 0) {
        return false;
    }
    const int32_t radius = effectiveRadius(obj->coords, box.radius);
    return area.y1 >= obj->coords.y1 + radius && area.y2 <= obj->coords.y2 - radius;
}

// The last object, in the order of drawing, whose background alone covers the
// whole area: nothing drawn there before it shows. Its ancestors hold the area
// inside their boxes (their children are clipped to them) and are drawn whole.
const lv_obj_t* lastCoverOf(const lv_obj_t* obj, const lv_area_t& area)
{
    if ((obj->flags & LV_OBJ_FLAG_HIDDEN) || !contains(obj->coords, area)) {
        return nullptr;
    }
    const BoxStyle& box = mainBoxStyle(obj);
    if (box.opa < LV_OPA_COVER) {
        return nullptr;
    }
    for (auto child = obj->children.rbegin(); child != obj->children.rend(); ++child) {
        if (const lv_obj_t* cover = lastCoverOf(*child, area)) {
            return cover;
        }
    }
    return paintsOverWholly(obj, box, area) ? obj : nullptr;
}

bool isAncestorOrSelf(const lv_obj_t* obj, const lv_obj_t* of)
{
    for (const lv_obj_t* o = of; o; o = o->parent) {
        if (o == obj) {
            return true;
        }
    }
    return false;
}

// Draws the object and its children clipped to the context. While `cover` is
// set, what comes before it is left out, as it would not show: the subtrees
// beside its ancestors, and the ancestors' own drawing; it is cleared once the
// cover is reached.
void drawObject(lv_obj_t* obj, DrawContext& parentCtx, const lv_obj_t*& cover)
{
    if (obj->flags & LV_OBJ_FLAG_HIDDEN) {
        return;
    }
    if (cover == obj) {
        cover = nullptr;
    } else if (cover && !isAncestorOrSelf(obj, cover)) {
        return;
    }
    lv_area_t painted = paintedArea(obj);
    lv_area_t visible;
    if (!intersect(painted, parentCtx.clip, visible)) {
        return;
    }
    DrawContext ctx = parentCtx;
    const BoxStyle& box = mainBoxStyle(obj);
    ctx.opa = mixOpa(parentCtx.opa, static_cast<lv_opa_t>(box.opa));
    if (ctx.opa <= 1) {
        return;
    }
    if (cover) {
        // An ancestor of the cover: only its clip and opacity matter.
    } else if (box.rotation != 0 && obj->cls == &objClass) {
        float px = obj->coords.x1 + float(styleNum(obj, LV_PART_MAIN, LV_STYLE_TRANSFORM_PIVOT_X));
        float py = obj->coords.y1 + float(styleNum(obj, LV_PART_MAIN, LV_STYLE_TRANSFORM_PIVOT_Y));
        drawRotatedRect(ctx, obj->coords, box.radius, box.rotation / 10.0f, px, py, box.bgColor,
                        static_cast<lv_opa_t>(box.bgOpa));
    } else {
        drawBox(box, obj->coords, ctx);
    }
    if (!cover && obj->cls->drawMain) {
        obj->cls->drawMain(obj, ctx);
    }
    if (obj->children.empty()) {
        return;
    }
    DrawContext childCtx = ctx;
    if (!intersect(parentCtx.clip, obj->coords, childCtx.clip)) {
        return;
    }
    for (size_t i = 0; i < obj->children.size(); ++i) {
        drawObject(obj->children[i], childCtx, cover);
    }
}

// Beyond this many separate areas, one box around them all is drawn instead.
constexpr size_t kMaxInvalidAreas = 32;

int64_t areaSize(const lv_area_t& a)
{
    return int64_t(areaWidth(a)) * areaHeight(a);
}

lv_area_t joined(const lv_area_t& a, const lv_area_t& b)
{
    return lv_area_t{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// Two areas become one where their box is smaller than the two apart.
void joinAreas(std::vector<lv_area_t>& areas)
{
    bool merged = true;
    while (merged) {
        merged = false;
        for (size_t i = 0; i < areas.size() && !merged; ++i) {
            for (size_t j = i + 1; j < areas.size(); ++j) {
                lv_area_t box = joined(areas[i], areas[j]);
                if (areaSize(box) < areaSize(areas[i]) + areaSize(areas[j])) {
                    areas[i] = box;
                    areas.erase(areas.begin() + long(j));
                    merged = true;
                    break;
                }
            }
        }
    }
}

// The display a getter is asked about: the default one for NULL.
lv_display_t* displayOrDefault(lv_display_t* disp)
{
    return disp ? disp : globals().defaultDisplay;
}

const lv_display_t* displayOrDefault(const lv_display_t* disp)
{
    return disp ? disp : globals().defaultDisplay;
}

// Removed callbacks leave the list once no dispatch of this display walks it.
void dropRemovedEvents(lv_display_t* disp)
{
    if (disp->eventDepth == 0) {
        std::erase_if(disp->events, [](const lv_event_dsc_t& d) {
            return d.removed;
        });
    }
}

// Callbacks added while dispatching wait for the next event; removed ones are skipped.
void sendDisplayEvent(lv_display_t* disp, lv_event_code_t code)
{
    ++disp->eventDepth;
    const size_t count = disp->events.size();
    for (size_t i = 0; i < count; ++i) {
        // A copy: the callback may add to the list and so move it.
        const lv_event_dsc_t d = disp->events[i];
        if (d.removed || !d.cb || (d.filter != LV_EVENT_ALL && d.filter != code)) {
            continue;
        }
        lv_event_t e;
        e.target = disp;
        e.current_target = disp;
        e.code = code;
        e.user_data = d.user_data;
        d.cb(&e);
    }
    --disp->eventDepth;
    dropRemovedEvents(disp);
}

// What the active screen covers wholly is drawn from its last cover on: the
// pixels under it would be overwritten.
void drawArea(lv_display_t* disp, const lv_area_t& area)
{
    const lv_obj_t* cover = disp->active ? lastCoverOf(disp->active, area) : nullptr;
    if (!cover) {
        for (int32_t y = area.y1; y <= area.y2; ++y) {
            uint32_t* row = disp->framebuffer.data() + size_t(y) * disp->hor;
            std::fill(row + area.x1, row + area.x2 + 1, 0xFFFFFFFFu);
        }
    }
    if (disp->active) {
        drawScreen(disp, disp->active, area, cover);
    }
    if (disp->top) {
        drawScreen(disp, disp->top, area);
    }
}

} // namespace

void requestRefresh(lv_display_t* disp)
{
    if (disp && disp->refreshTimer) {
        lv_timer_resume(disp->refreshTimer);
    }
}

void invalidateArea(lv_display_t* disp, const lv_area_t& area)
{
    if (!disp) {
        return;
    }
    lv_area_t screen{0, 0, disp->hor - 1, disp->ver - 1};
    lv_area_t a;
    if (!intersect(area, screen, a)) {
        return;
    }
    requestRefresh(disp);
    auto& areas = disp->invalidAreas;
    for (const lv_area_t& held : areas) {
        if (contains(held, a)) {
            return;
        }
    }
    std::erase_if(areas, [&](const lv_area_t& held) {
        return contains(a, held);
    });
    if (areas.size() >= kMaxInvalidAreas) {
        for (const lv_area_t& held : areas) {
            a = joined(a, held);
        }
        areas.clear();
    }
    areas.push_back(a);
}

void invalidateObject(const lv_obj_t* obj)
{
    if (!obj) {
        return;
    }
    lv_obj_t* scr = screenOf(obj);
    lv_display_t* d = scr->display;
    if (!d || (d->active != scr && d->top != scr)) {
        return;
    }
    for (const lv_obj_t* o = obj; o; o = o->parent) {
        if (o->flags & LV_OBJ_FLAG_HIDDEN) {
            return;
        }
    }
    if (obj->coords.x2 < obj->coords.x1) {
        return;
    }
    if (obj->cls == &lineClass && invalidateLineSegments(d, obj) && paintedExtension(obj) == 0) {
        return;
    }
    invalidateArea(d, paintedArea(obj));
}

void drawScreen(lv_display_t* disp, lv_obj_t* screen, const lv_area_t& clip, const lv_obj_t* cover)
{
    DrawContext ctx;
    ctx.buf = disp->framebuffer.data();
    ctx.stride = disp->hor;
    ctx.clip = clip;
    drawObject(screen, ctx, cover);
}

void refreshDisplay(lv_display_t* disp)
{
    if (!disp) {
        return;
    }
    // Handlers may still move what this pass draws.
    sendDisplayEvent(disp, LV_EVENT_REFR_START);
    if (disp->fullRefresh) {
        for (lv_obj_t* scr : {disp->active, disp->top}) {
            if (scr) {
                markLayoutDirty(scr);
            }
        }
    }
    if (disp->active) {
        updateLayout(disp->active);
    }
    if (disp->top) {
        updateLayout(disp->top);
    }
    if (disp->fullRefresh) {
        disp->invalidAreas.assign(1, lv_area_t{0, 0, disp->hor - 1, disp->ver - 1});
    }
    if (disp->invalidAreas.empty()) {
        // Nothing to show: the timer sleeps until an invalidation or a layout change wakes it.
        if (disp->refreshTimer) {
            lv_timer_pause(disp->refreshTimer);
        }
        sendDisplayEvent(disp, LV_EVENT_REFR_READY);
        return;
    }
    std::vector<lv_area_t>& areas = disp->drawnAreas;
    areas.swap(disp->invalidAreas);
    disp->invalidAreas.clear();
    joinAreas(areas);
    for (const lv_area_t& area : areas) {
        drawArea(disp, area);
    }
    ++disp->framesDrawn;
    presentDisplay(disp, areas);
    sendDisplayEvent(disp, LV_EVENT_RENDER_READY);
    sendDisplayEvent(disp, LV_EVENT_REFR_READY);
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res)
{
    ensureCore();
    auto* d = new lv_display_t;
    d->hor = std::max(1, hor_res);
    d->ver = std::max(1, ver_res);
    d->framebuffer.assign(size_t(d->hor) * d->ver, 0xFFFFFFFFu);
    Globals& g = globals();
    g.displays.push_back(d);
    if (!g.defaultDisplay) {
        g.defaultDisplay = d;
    }
    lv_display_t* previous = g.defaultDisplay;
    g.defaultDisplay = d;
    d->active = lv_obj_create(nullptr);
    d->top = lv_obj_create(nullptr);
    lv_obj_remove_style_all(d->top);
    lv_obj_remove_flag(d->top, LV_OBJ_FLAG_CLICKABLE);
    g.defaultDisplay = previous;
    d->refreshTimer = lv_timer_create(refreshTimerCb, kRefreshPeriodMs, d);
    invalidateArea(d, lv_area_t{0, 0, d->hor - 1, d->ver - 1});
    return d;
}

void lv_display_delete(lv_display_t* disp)
{
    if (!disp) {
        return;
    }
    Globals& g = globals();
    for (lv_indev_t* i : g.indevs) {
        if (i->display == disp) {
            i->display = nullptr;
        }
    }
    while (!disp->screens.empty()) {
        lv_obj_t* scr = disp->screens.back();
        lv_obj_delete(scr);
        std::erase(disp->screens, scr);
    }
    lv_timer_delete(disp->refreshTimer);
    destroyWindow(disp);
    std::erase(g.displays, disp);
    if (g.defaultDisplay == disp) {
        g.defaultDisplay = g.displays.empty() ? nullptr : g.displays.front();
    }
    delete disp;
}

lv_display_t* lv_display_get_default(void)
{
    return globals().defaultDisplay;
}

void lv_display_set_default(lv_display_t* disp)
{
    globals().defaultDisplay = disp;
}

lv_display_t* lv_display_get_next(lv_display_t* disp)
{
    auto& list = globals().displays;
    if (!disp) {
        return list.empty() ? nullptr : list.front();
    }
    auto it = std::find(list.begin(), list.end(), disp);
    if (it == list.end() || ++it == list.end()) {
        return nullptr;
    }
    return *it;
}

void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res)
{
    if (!disp || hor_res <= 0 || ver_res <= 0) {
        return;
    }
    if (disp->hor == hor_res && disp->ver == ver_res) {
        return;
    }
    disp->hor = hor_res;
    disp->ver = ver_res;
    disp->framebuffer.assign(size_t(hor_res) * ver_res, 0xFFFFFFFFu);
    for (lv_obj_t* scr : disp->screens) {
        markLayoutDirty(scr);
    }
    disp->invalidAreas.clear();
    invalidateArea(disp, lv_area_t{0, 0, hor_res - 1, ver_res - 1});
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp)
{
    const auto* d = displayOrDefault(disp);
    return d ? d->hor : 0;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp)
{
    const auto* d = displayOrDefault(disp);
    return d ? d->ver : 0;
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp)
{
    lv_display_t* d = displayOrDefault(disp);
    return d ? d->active : nullptr;
}

lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp)
{
    lv_display_t* d = displayOrDefault(disp);
    return d ? d->refreshTimer : nullptr;
}

lv_obj_t* lv_display_get_layer_top(lv_display_t* disp)
{
    lv_display_t* d = displayOrDefault(disp);
    return d ? d->top : nullptr;
}

void lv_display_set_user_data(lv_display_t* disp, void* user_data)
{
    if (disp) {
        disp->user_data = user_data;
    }
}

void* lv_display_get_user_data(lv_display_t* disp)
{
    return disp ? disp->user_data : nullptr;
}

void lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data)
{
    if (disp && event_cb) {
        lv_event_dsc_t d;
        d.cb = event_cb;
        d.filter = filter;
        d.user_data = user_data;
        disp->events.push_back(d);
    }
}

uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb, void* user_data)
{
    if (!disp) {
        return 0;
    }
    uint32_t removed = 0;
    for (lv_event_dsc_t& d : disp->events) {
        if (!d.removed && d.cb == event_cb && d.user_data == user_data) {
            d.removed = true;
            ++removed;
        }
    }
    dropRemovedEvents(disp);
    return removed;
}

void* lv_display_get_driver_data(lv_display_t* disp)
{
    return disp ? disp->driver_data : nullptr;
}

void lv_refr_now(lv_display_t* disp)
{
    if (disp) {
        refreshDisplay(disp);
        return;
    }
    for (lv_display_t* d : globals().displays) {
        refreshDisplay(d);
    }
}

lv_obj_t* lv_screen_active(void)
{
    return lv_display_get_screen_active(nullptr);
}

lv_obj_t* lv_layer_top(void)
{
    return lv_display_get_layer_top(nullptr);
}

void lv_screen_load(lv_obj_t* scr)
{
    if (!isLive(scr) || scr->parent || !scr->display) {
        return;
    }
    lv_display_t* d = scr->display;
    if (d->active == scr) {
        return;
    }
    lv_obj_t* old = d->active;
    d->active = scr;
    markLayoutDirty(scr);
    invalidateArea(d, lv_area_t{0, 0, d->hor - 1, d->ver - 1});
    if (old) {
        sendEvent(old, LV_EVENT_SCREEN_UNLOADED, nullptr, nullptr);
    }
    sendEvent(scr, LV_EVENT_SCREEN_LOADED, nullptr, nullptr);
}

} // extern "C"
