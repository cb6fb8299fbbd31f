/*
 * Implements the drop-down box and its pop-up list as two object classes. Options live in the
 * drop-down as one newline-separated string. The box draws the selected option, or a fixed text,
 * beside an arrow, and a click toggles the list. Opening creates a list object on the display's
 * top layer that points back to the drop-down and records the drop-down in a shared open set;
 * closing deletes the list and removes the entry. The list reads options and selection from its
 * drop-down each time it sizes or draws, and a click on it selects a row, closes it and sends
 * VALUE_CHANGED.
 */
#include "Dropdown.hpp"

#include "Widget.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Toolkit {

namespace {

// Drop-downs whose list is open: lv_dropdown_open appends and lv_dropdown_close erases, so
// dropdownPointerPressed can find them.
std::vector<lv_obj_t*>& openDropdowns()
{
    static std::vector<lv_obj_t*> open;
    return open;
}

// Splits at each newline, keeping empty pieces: "a\nb" gives {"a","b"}, "a\n" gives {"a",""}, and
// "" gives one empty entry.
std::vector<std::string> optionList(const std::string& options)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t nl = options.find('\n', start);
        out.push_back(options.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) {
            break;
        }
        start = nl + 1;
    }
    return out;
}

// Newlines plus one, except that an empty string counts 0: "a\nb\n" gives 3. This matches
// optionList's size except for "", where optionList still returns one empty entry.
uint32_t optionCount(const std::string& options)
{
    return options.empty() ? 0 : static_cast<uint32_t>(std::count(options.begin(), options.end(), '\n') + 1);
}

std::string selectedText(const DropdownData& d)
{
    if (d.hasFixedText) {
        return d.fixedText;
    }
    auto opts = optionList(d.options);
    // The empty-options test stops the single empty entry optionList returns for "" from being
    // shown as an option.
    return d.selected < opts.size() && !d.options.empty() ? opts[d.selected] : std::string();
}

// Content height is one line of the drop-down's font; the width it asks for is 0.
lv_point_t dropdownSelfSize(lv_obj_t* obj, int32_t)
{
    return {0, lv_font_get_line_height(fontOf(obj))};
}

void dropdownDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d) {
        return;
    }
    lv_area_t area = contentArea(obj);
    const lv_font_t* font = fontOf(obj);
    // maxWidth -1 turns wrapping off; renderText keeps the block's lines and only rasterises again
    // when the text or font changes.
    renderText(d->block, selectedText(*d).c_str(), font, -1, 0, 0);
    // The text is centred in the box inside the border, so that a low drop-down still shows it whole.
    int32_t border = styleNum(obj, LV_PART_MAIN, LV_STYLE_BORDER_WIDTH);
    lv_area_t inner{obj->coords.x1 + border, obj->coords.y1 + border, obj->coords.x2 - border, obj->coords.y2 - border};
    lv_area_t textArea = area;
    // Example: an inner box 30 px high and an 18 px line put the text's top 6 px below the inner
    // top.
    textArea.y1 = inner.y1 + (areaHeight(inner) - d->block.lineHeight) / 2;
    DrawContext clipped = ctx;
    // Clipping to the box inside the border keeps text off the border; with no overlap the
    // function returns before the arrow is drawn too.
    if (!intersect(ctx.clip, inner, clipped.clip)) {
        return;
    }
    lv_color_t color = styleColor(obj, LV_PART_MAIN, LV_STYLE_TEXT_COLOR);
    drawText(clipped, d->block, textArea, LV_TEXT_ALIGN_LEFT, color, textOpaOf(obj));
    // The arrow at the right end.
    float s = std::max(3.0f, d->block.lineHeight / 4.0f);
    float cx = area.x2 - s;
    float cy = inner.y1 + areaHeight(inner) / 2.0f;
    drawLine(ctx, cx - s, cy - s / 2, cx, cy + s / 2, 2, color, textOpaOf(obj), true);
    drawLine(ctx, cx, cy + s / 2, cx + s, cy - s / 2, 2, color, textOpaOf(obj), true);
}

// Height is one font line per option: three options at 16 px give 48. A list whose drop-down is
// gone asks for no size.
lv_point_t dropdownListSelfSize(lv_obj_t* obj, int32_t)
{
    const auto* l = dataOf<DropdownListData>(obj, dropdownListClass);
    if (!l || !isLive(l->dropdown)) {
        return {0, 0};
    }
    const auto* d = dataOf<DropdownData>(l->dropdown, dropdownClass);
    auto n = static_cast<int32_t>(d ? optionCount(d->options) : 0);
    return {0, n * lv_font_get_line_height(fontOf(obj))};
}

void dropdownListDraw(lv_obj_t* obj, DrawContext& ctx)
{
    auto* l = dataOf<DropdownListData>(obj, dropdownListClass);
    if (!l || !isLive(l->dropdown)) {
        return;
    }
    auto* d = dataOf<DropdownData>(l->dropdown, dropdownClass);
    if (!d) {
        return;
    }
    lv_area_t area = contentArea(obj);
    const lv_font_t* font = fontOf(obj);
    // The whole options string is rendered as one block without wrapping, so each
    // newline-separated option becomes one line in order.
    renderText(l->block, d->options.c_str(), font, -1, 0, 0);
    int32_t lh = l->block.lineHeight;
    DrawContext clipped = ctx;
    if (!intersect(ctx.clip, obj->coords, clipped.clip)) {
        return;
    }
    // The highlight spans the list's width less 1 px on each side and one line height per row:
    // selected 2 at 16 px covers area.y1 + 32 to area.y1 + 47.
    lv_area_t sel{obj->coords.x1 + 1, area.y1 + int32_t(d->selected) * lh, obj->coords.x2 - 1,
                  area.y1 + int32_t(d->selected + 1) * lh - 1};
    drawPartBox(obj, LV_PART_SELECTED, sel, clipped);
    int32_t y = area.y1;
    for (size_t i = 0; i < l->block.lines.size(); ++i) {
        // The selected row's text takes its colour and opacity from LV_PART_SELECTED, the others
        // from LV_PART_MAIN.
        lv_part_t part = i == d->selected ? LV_PART_SELECTED : LV_PART_MAIN;
        const TextLine& line = l->block.lines[i];
        drawMask(clipped, area.x1, y, line.width, line.height, line.alpha.data(),
                 styleColor(obj, part, LV_STYLE_TEXT_COLOR), textOpaOf(obj, part));
        y += lh;
    }
}

// The row is the press's height below the list's top padding divided by the line height, clamped
// to the last option: rel 40 at 16 px picks 2, and rel 200 with three options also picks 2.
void dropdownChoose(lv_obj_t* list, const lv_point_t& point)
{
    auto* l = dataOf<DropdownListData>(list, dropdownListClass);
    if (!l || !isLive(l->dropdown)) {
        return;
    }
    lv_obj_t* dropdown = l->dropdown;
    auto* d = dataOf<DropdownData>(dropdown, dropdownClass);
    uint32_t n = optionCount(d->options);
    int32_t lh = lv_font_get_line_height(fontOf(list));
    int32_t rel = point.y - (list->coords.y1 + spaceTop(list));
    if (n == 0 || lh <= 0 || rel < 0) {
        return;
    }
    uint32_t index = std::min<uint32_t>(n - 1, static_cast<uint32_t>(rel / lh));
    d->selected = index;
    // Closing deletes `list`, so nothing after this touches `list` or `l`; the event carries the
    // index through a local copy.
    lv_dropdown_close(dropdown);
    invalidateObject(dropdown);
    uint32_t id = index;
    sendEvent(dropdown, LV_EVENT_VALUE_CHANGED, &id, nullptr);
}

void dropdownListEvent(const ObjClass* cls, lv_event_t* e)
{
    eventBase(cls, e);
    lv_obj_t* obj = eventTarget(e);
    // Only clicks that come with an input device are handled, because the row is taken from that
    // device's point.
    if (e->code != LV_EVENT_CLICKED || !e->indev) {
        return;
    }
    lv_point_t p;
    lv_indev_get_point(e->indev, &p);
    dropdownChoose(obj, p);
}

void dropdownEvent(const ObjClass* cls, lv_event_t* e)
{
    eventBase(cls, e);
    lv_obj_t* obj = eventTarget(e);
    if (e->code != LV_EVENT_CLICKED) {
        return;
    }
    // A click on the box toggles the list.
    if (lv_dropdown_is_open(obj)) {
        lv_dropdown_close(obj);
    } else {
        lv_dropdown_open(obj);
    }
}

} // namespace

// Both classes derive from objClass; only the drop-down constructs its own data, while the list's
// DropdownListData is attached by lv_dropdown_open.
const ObjClass dropdownClass{&objClass,       constructData<DropdownData>,
                             nullptr,         dropdownEvent,
                             "lv_dropdown",   130,
                             LV_SIZE_CONTENT, kBaseFlags,
                             dropdownDraw,    dropdownSelfSize};
const ObjClass dropdownListClass{&objClass, nullptr,         nullptr,    dropdownListEvent, "lv_dropdown_list",
                                 130,       LV_SIZE_CONTENT, kBaseFlags, dropdownListDraw,  dropdownListSelfSize};

void dropdownPointerPressed(lv_display_t* disp, lv_obj_t* target)
{
    // The loop works on a copy because lv_dropdown_close erases entries from the shared open set.
    std::vector<lv_obj_t*> open = openDropdowns();
    for (lv_obj_t* dd : open) {
        auto* d = dataOf<DropdownData>(dd, dropdownClass);
        if (!d || !isLive(d->list)) {
            continue;
        }
        if (displayOf(dd) != disp) {
            continue;
        }
        bool inside = false;
        // The press counts as inside when the drop-down or its list is the target or one of its
        // ancestors, so a press on the box is left to its own click handler.
        for (lv_obj_t* o = target; o; o = o->parent) {
            if (o == dd || o == d->list) {
                inside = true;
            }
        }
        if (!inside) {
            lv_dropdown_close(dd);
        }
    }
}

} // namespace Toolkit

using namespace Toolkit;

extern "C" {

lv_obj_t* lv_dropdown_create(lv_obj_t* parent)
{
    return createObject(&dropdownClass, parent);
}

void lv_dropdown_set_options(lv_obj_t* obj, const char* options)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d) {
        return;
    }
    // A null pointer becomes no options; the selection is pulled back to the last option, or 0
    // with none, so it never points past the end.
    d->options = options ? options : "";
    uint32_t n = optionCount(d->options);
    if (d->selected >= n) {
        d->selected = n > 0 ? n - 1 : 0;
    }
    markLayoutDirty(obj);
    invalidateObject(obj);
    if (isLive(d->list)) {
        invalidateObject(d->list);
    }
}

// The options are copied into the drop-down's own string, so this behaves exactly like
// lv_dropdown_set_options.
void lv_dropdown_set_options_static(lv_obj_t* obj, const char* options)
{
    lv_dropdown_set_options(obj, options);
}

void lv_dropdown_add_option(lv_obj_t* obj, const char* option, uint32_t pos)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d || !option) {
        return;
    }
    // Empty options count as no entries here, not one empty entry. A position past the end
    // appends: {"a","b"} with pos 5 inserts at 2, and the list is joined back with newlines.
    auto opts = d->options.empty() ? std::vector<std::string>{} : optionList(d->options);
    opts.insert(opts.begin() + std::min<size_t>(pos, opts.size()), option);
    std::string joined;
    for (size_t i = 0; i < opts.size(); ++i) {
        joined += (i ? "\n" : "") + opts[i];
    }
    lv_dropdown_set_options(obj, joined.c_str());
}

void lv_dropdown_clear_options(lv_obj_t* obj)
{
    lv_dropdown_set_options(obj, "");
}

const char* lv_dropdown_get_options(const lv_obj_t* obj)
{
    const auto* d = dataOf<DropdownData>(obj, dropdownClass);
    // The pointer refers to the drop-down's own string and only lasts until the options change.
    return d ? d->options.c_str() : "";
}

void lv_dropdown_set_selected(lv_obj_t* obj, uint32_t sel_opt)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d) {
        return;
    }
    uint32_t n = optionCount(d->options);
    // Example: with three options a request for 7 selects 2. No VALUE_CHANGED event is sent from
    // here.
    d->selected = n == 0 ? 0 : std::min(sel_opt, n - 1);
    invalidateObject(obj);
    if (isLive(d->list)) {
        invalidateObject(d->list);
    }
}

uint32_t lv_dropdown_get_selected(const lv_obj_t* obj)
{
    const auto* d = dataOf<DropdownData>(obj, dropdownClass);
    return d ? d->selected : 0;
}

uint32_t lv_dropdown_get_option_count(const lv_obj_t* obj)
{
    const auto* d = dataOf<DropdownData>(obj, dropdownClass);
    return d ? optionCount(d->options) : 0;
}

void lv_dropdown_get_selected_str(const lv_obj_t* obj, char* buf, uint32_t buf_size)
{
    const auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!buf || buf_size == 0) {
        return;
    }
    // The buffer is emptied first so every early return leaves an empty string; snprintf cuts a
    // long option to buf_size - 1 bytes.
    buf[0] = '\0';
    if (!d || d->options.empty()) {
        return;
    }
    auto opts = optionList(d->options);
    if (d->selected < opts.size()) {
        std::snprintf(buf, buf_size, "%s", opts[d->selected].c_str());
    }
}

int32_t lv_dropdown_get_option_index(lv_obj_t* obj, const char* option)
{
    const auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d || !option || d->options.empty()) {
        return -1;
    }
    auto opts = optionList(d->options);
    // Exact, case-sensitive match; the first of any duplicate options is returned.
    auto it = std::find(opts.begin(), opts.end(), std::string(option));
    return it == opts.end() ? -1 : static_cast<int32_t>(it - opts.begin());
}

void lv_dropdown_set_text(lv_obj_t* obj, const char* text)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d) {
        return;
    }
    // Null returns the box to showing the selected option, while "" shows an empty fixed text.
    d->hasFixedText = text != nullptr;
    d->fixedText = text ? text : "";
    invalidateObject(obj);
}

// Direction and symbol are accepted and have no effect; lv_dropdown_open alone decides where the
// list goes.
void lv_dropdown_set_dir(lv_obj_t*, lv_dir_t) {}
void lv_dropdown_set_symbol(lv_obj_t*, const void*) {}

void lv_dropdown_open(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    // Opening an already open drop-down does nothing.
    if (!d || isLive(d->list)) {
        return;
    }
    lv_display_t* disp = displayOf(obj);
    lv_obj_t* top = disp ? disp->top : nullptr;
    if (!top) {
        return;
    }
    // The drop-down's layout is brought up to date first so its coordinates are current for the
    // list's width and position.
    lv_obj_update_layout(obj);
    lv_obj_t* list = createObject(&dropdownListClass, top);
    auto data = std::make_unique<DropdownListData>();
    data->dropdown = obj;
    list->ext = std::move(data);
    d->list = list;
    const lv_font_t* font = fontOf(obj);
    lv_obj_set_style_text_font(list, font, 0);
    int32_t w = areaWidth(obj->coords);
    lv_obj_set_width(list, w);
    // Laying out the list now gives its height from dropdownListSelfSize before it is placed.
    lv_obj_update_layout(list);
    int32_t h = areaHeight(list->coords);
    int32_t y = obj->coords.y2 + 1;
    // The list goes below unless it would pass the display's bottom and fits above: y1 400, y2
    // 430, height 90 on a 480 px display gives 431 + 90 > 480, so it goes at 310.
    if (y + h > disp->ver && obj->coords.y1 - h >= 0) {
        y = obj->coords.y1 - h;
    }
    lv_obj_set_pos(list, obj->coords.x1, y);
    openDropdowns().push_back(obj);
}

void lv_dropdown_close(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    if (!d) {
        return;
    }
    // On an already closed drop-down this only clears the list pointer again.
    std::erase(openDropdowns(), obj);
    if (isLive(d->list)) {
        lv_obj_delete(d->list);
    }
    d->list = nullptr;
}

bool lv_dropdown_is_open(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    return d && isLive(d->list);
}

lv_obj_t* lv_dropdown_get_list(lv_obj_t* obj)
{
    auto* d = dataOf<DropdownData>(obj, dropdownClass);
    return d && isLive(d->list) ? d->list : nullptr;
}
} // extern "C"
