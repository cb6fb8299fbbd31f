// Style objects, local styles and the property look-up; the default theme is in Theme.cpp.
//
// An object's styles are kept in priority order: local styles first, then the
// styles added by the program (the latest first), then the theme's. A look-up
// takes, among the styles whose part matches and whose state is contained in the
// object's state, the one with the most specific state; on equal states the
// earlier one in that order wins. Text properties are inherited from the parent.
// The main part's values are looked up once per change and kept in the object
// (see StyleCache).

#include "Internal.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace Toolkit {

namespace {

StyleProp* propsOf(const lv_style_t* style)
{
    return static_cast<StyleProp*>(style->props);
}

// Moves on whenever a style object changes; an object's cache holds only while
// it was filled in the generation now running.
uint32_t stylesGeneration = 1;

// Wrapping skips 0 because styleChanged writes 0 into an object's cache generations to force a
// refill; 0 must never match the running generation.
void styleObjectChanged()
{
    if (++stylesGeneration == 0) {
        stylesGeneration = 1;
    }
}

void emptyStyle(lv_style_t* style)
{
    // Resetting the pointer and counts leaves the style empty but reusable: the next setProp grows
    // it from null again.
    std::free(style->props);
    style->props = nullptr;
    style->prop_cnt = 0;
    style->prop_cap = 0;
}

// The property's slot in the style, or null.
StyleProp* findProp(const lv_style_t* style, lv_style_prop_t prop)
{
    StyleProp* props = propsOf(style);
    // A linear scan; setProp keeps at most one slot per property, so the first hit is the only
    // one.
    for (uint32_t i = 0; i < style->prop_cnt; ++i) {
        if (props[i].prop == static_cast<uint32_t>(prop)) {
            return &props[i];
        }
    }
    return nullptr;
}

// Sets the property; false when it already had that value.
bool setProp(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value)
{
    if (StyleProp* held = findProp(style, prop)) {
        // The whole value is compared byte for byte; returning false lets callers skip the
        // generation bump and the redraw.
        if (std::memcmp(&held->value, &value, sizeof value) == 0) {
            return false;
        }
        held->value = value;
        return true;
    }
    if (style->prop_cnt == style->prop_cap) {
        // Capacity grows 8, 16, 32 and so on. If realloc fails the old array stays intact and the
        // property is simply not stored.
        uint32_t cap = style->prop_cap ? style->prop_cap * 2 : 8;
        void* grown = std::realloc(style->props, cap * sizeof(StyleProp));
        if (!grown) {
            return false;
        }
        style->props = grown;
        style->prop_cap = cap;
    }
    propsOf(style)[style->prop_cnt++] = StyleProp{static_cast<uint32_t>(prop), value};
    return true;
}

bool removeProp(lv_style_t* style, lv_style_prop_t prop)
{
    StyleProp* held = findProp(style, prop);
    if (!held) {
        return false;
    }
    *held = propsOf(style)[style->prop_cnt - 1];
    --style->prop_cnt;
    return true;
}

bool inherited(lv_style_prop_t prop)
{
    // Only these text properties fall through to the parent when no style of the object sets them.
    switch (prop) {
    case LV_STYLE_TEXT_COLOR:
    case LV_STYLE_TEXT_OPA:
    case LV_STYLE_TEXT_FONT:
    case LV_STYLE_TEXT_LETTER_SPACE:
    case LV_STYLE_TEXT_LINE_SPACE:
    case LV_STYLE_TEXT_ALIGN:
        return true;
    default:
        return false;
    }
}

lv_style_value_t defaultValue(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    lv_style_value_t v{};
    switch (prop) {
    case LV_STYLE_WIDTH:
        // Only the main part of a real object takes the class's default size; other parts and a
        // null object get LV_SIZE_CONTENT.
        v.num = part == LV_PART_MAIN && obj ? obj->cls->width_def : LV_SIZE_CONTENT;
        break;
    case LV_STYLE_HEIGHT:
        v.num = part == LV_PART_MAIN && obj ? obj->cls->height_def : LV_SIZE_CONTENT;
        break;
    case LV_STYLE_MAX_WIDTH:
    case LV_STYLE_MAX_HEIGHT:
        v.num = LV_COORD_MAX;
        break;
    case LV_STYLE_BG_COLOR:
        v.color = lv_color_white();
        break;
    case LV_STYLE_BG_OPA:
        v.num = LV_OPA_TRANSP;
        break;
    case LV_STYLE_BORDER_OPA:
    case LV_STYLE_OUTLINE_OPA:
    case LV_STYLE_SHADOW_OPA:
    case LV_STYLE_LINE_OPA:
    case LV_STYLE_ARC_OPA:
    case LV_STYLE_TEXT_OPA:
    case LV_STYLE_OPA:
        v.num = LV_OPA_COVER;
        break;
    case LV_STYLE_BORDER_SIDE:
        v.num = LV_BORDER_SIDE_FULL;
        break;
    case LV_STYLE_TEXT_FONT:
        v.ptr = defaultFont();
        break;
    case LV_STYLE_ARC_WIDTH:
    case LV_STYLE_LINE_WIDTH:
        v.num = 0;
        break;
    case LV_STYLE_GRID_CELL_COLUMN_SPAN:
    case LV_STYLE_GRID_CELL_ROW_SPAN:
        v.num = 1;
        break;
    default:
        v.num = 0; // colours default to black, everything else to 0
        break;
    }
    return v;
}

// Returns the weight of the best match (-1 when none) and the value found.
int findInStyles(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t& out)
{
    int bestWeight = -1;
    lv_state_t state = obj->state;
    for (const StyleRef& ref : obj->styles) {
        // The selector packs the part into bits 16 to 23 and the state into the low 16 bits.
        lv_part_t refPart = ref.selector & 0xFF0000u;
        lv_state_t refState = static_cast<lv_state_t>(ref.selector & 0xFFFFu);
        if (refPart != part) {
            continue;
        }
        // A style applies only if all its state bits are set on the object; state 0 always
        // applies, with weight 0.
        if ((refState & ~state) != 0) {
            continue;
        }
        // Specificity is the numeric state value, and a style must beat the best strictly, so
        // earlier styles win ties. Styles that cannot win are skipped before their properties are
        // searched. A 0x3 style beats a 0x1 one on an object in state 0x3.
        if (static_cast<int>(refState) <= bestWeight) {
            continue;
        }
        lv_style_value_t v;
        if (lv_style_get_prop(ref.style, prop, &v)) {
            bestWeight = refState;
            out = v;
        }
    }
    return bestWeight;
}

// The main part's value, from the object's cache. An inherited property has
// the same default on every object, so the parent's answer serves the child.
lv_style_value_t cachedMainValue(const lv_obj_t* obj, lv_style_prop_t prop)
{
    StyleCache& cache = obj->styleCache;
    // A stale generation drops every known and parent mark at once; values are then refilled one
    // property at a time as they are asked for.
    if (cache.generation != stylesGeneration) {
        cache.known.reset();
        cache.parents.reset();
        cache.generation = stylesGeneration;
    }
    if (!cache.known[prop]) {
        lv_style_value_t v{};
        if (findInStyles(obj, LV_PART_MAIN, prop, v) >= 0) {
            cache.values[prop] = v;
        } else if (inherited(prop) && obj->parent) {
            // Only a mark is stored, not the parent's value, so a change on the parent is seen at
            // the next call without touching the child's cache.
            cache.parents.set(prop);
        } else {
            cache.values[prop] = defaultValue(obj, LV_PART_MAIN, prop);
        }
        cache.known.set(prop);
    }
    // The recursion climbs until an ancestor has a style value or is the root, which falls back to
    // the default.
    return cache.parents[prop] ? cachedMainValue(obj->parent, prop) : cache.values[prop];
}

} // namespace

lv_style_value_t styleGet(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    if (!obj) {
        // With no object, sizes come out as LV_SIZE_CONTENT because defaultValue has no class to
        // ask.
        return defaultValue(nullptr, part, prop);
    }
    // Only properties inside the range of the per-property cache arrays are cached; any other
    // value goes through the uncached look-up every time.
    const bool cached = prop > LV_STYLE_PROP_INV && prop < LV_STYLE_PROP_COUNT;
    if (cached && part == LV_PART_MAIN) {
        return cachedMainValue(obj, prop);
    }
    // Non-main parts use a flat list of entries searched linearly; it is emptied whenever the
    // generation moves.
    PartStyleCache* cache = cached ? &obj->partStyleCache : nullptr;
    if (cache && cache->generation != stylesGeneration) {
        cache->entries.clear();
        cache->generation = stylesGeneration;
    }
    if (cache) {
        for (const PartStyleCache::Entry& entry : cache->entries) {
            if (entry.part == part && entry.prop == static_cast<uint32_t>(prop)) {
                return entry.value;
            }
        }
    }
    lv_style_value_t v{};
    if (findInStyles(obj, part, prop, v) < 0) {
        if (inherited(prop) && obj->parent) {
            // An inherited value is taken from the parent's main part and returned before caching,
            // so it follows later changes on the parent.
            return cachedMainValue(obj->parent, prop);
        }
        v = defaultValue(obj, part, prop);
    }
    if (cache) {
        cache->entries.push_back(PartStyleCache::Entry{part, static_cast<uint32_t>(prop), v});
    }
    return v;
}

void lookUpBoxStyle(const lv_obj_t* obj, lv_part_t part, BoxStyle& box)
{
    // Each read goes through styleNum or styleColor, so main-part reads hit the per-property
    // cache.
    auto num = [obj, part](lv_style_prop_t prop) {
        return styleNum(obj, part, prop);
    };
    auto color = [obj, part](lv_style_prop_t prop) {
        return styleColor(obj, part, prop);
    };
    box.opa = num(LV_STYLE_OPA);
    box.rotation = num(LV_STYLE_TRANSFORM_ROTATION);
    box.radius = num(LV_STYLE_RADIUS);
    box.bgOpa = num(LV_STYLE_BG_OPA);
    box.borderWidth = num(LV_STYLE_BORDER_WIDTH);
    box.borderOpa = num(LV_STYLE_BORDER_OPA);
    box.borderSide = num(LV_STYLE_BORDER_SIDE);
    box.outlineWidth = num(LV_STYLE_OUTLINE_WIDTH);
    box.outlinePad = num(LV_STYLE_OUTLINE_PAD);
    box.outlineOpa = num(LV_STYLE_OUTLINE_OPA);
    box.shadowWidth = num(LV_STYLE_SHADOW_WIDTH);
    box.shadowSpread = num(LV_STYLE_SHADOW_SPREAD);
    box.shadowOffsetX = num(LV_STYLE_SHADOW_OFFSET_X);
    box.shadowOffsetY = num(LV_STYLE_SHADOW_OFFSET_Y);
    box.shadowOpa = num(LV_STYLE_SHADOW_OPA);
    box.bgColor = color(LV_STYLE_BG_COLOR);
    box.borderColor = color(LV_STYLE_BORDER_COLOR);
    box.outlineColor = color(LV_STYLE_OUTLINE_COLOR);
    box.shadowColor = color(LV_STYLE_SHADOW_COLOR);
}

const BoxStyle& mainBoxStyle(const lv_obj_t* obj)
{
    BoxStyle& box = obj->boxStyle;
    // styleChanged zeroes the generation, so the next call after any change rebuilds the whole
    // box.
    if (box.generation != stylesGeneration) {
        lookUpBoxStyle(obj, LV_PART_MAIN, box);
        box.generation = stylesGeneration;
    }
    return box;
}

void styleChanged(lv_obj_t* obj)
{
    // Zeroing all three generations forces a refill for this object alone. Layout and redraw
    // follow because sizes and paddings may have changed.
    obj->styleCache.generation = 0;
    obj->boxStyle.generation = 0;
    obj->partStyleCache.generation = 0;
    markLayoutDirty(obj);
    invalidateObject(obj);
}

void freeLocalStyles(lv_obj_t* obj)
{
    // Only local styles were allocated here and are deleted. User and theme styles belong to their
    // owners, but every reference to them is dropped too.
    for (StyleRef& ref : obj->styles) {
        if (ref.kind == StyleKind::Local) {
            emptyStyle(ref.style);
            delete ref.style;
        }
    }
    obj->styles.clear();
}

} // namespace Toolkit

namespace {

inline lv_style_value_t toValue(int32_t v)
{
    lv_style_value_t s{};
    s.num = v;
    return s;
}
inline lv_style_value_t toValue(lv_color_t c)
{
    lv_style_value_t s{};
    s.color = c;
    return s;
}
inline lv_style_value_t toValue(const void* p)
{
    lv_style_value_t s{};
    s.ptr = p;
    return s;
}
template <typename T> T fromValue(lv_style_value_t v);
// Each specialisation reads the union member that wrap wrote for that type; uint8_t keeps only the
// low 8 bits of num.
template <> int32_t fromValue<int32_t>(lv_style_value_t v)
{
    return v.num;
}
template <> uint8_t fromValue<uint8_t>(lv_style_value_t v)
{
    return static_cast<uint8_t>(v.num);
}
template <> bool fromValue<bool>(lv_style_value_t v)
{
    return v.num != 0;
}
template <> lv_color_t fromValue<lv_color_t>(lv_style_value_t v)
{
    return v.color;
}
template <> const lv_font_t* fromValue<const lv_font_t*>(lv_style_value_t v)
{
    return static_cast<const lv_font_t*>(v.ptr);
}
template <> const int32_t* fromValue<const int32_t*>(lv_style_value_t v)
{
    return static_cast<const int32_t*>(v.ptr);
}

// Colours and pointers keep their own union members; every other type, enums and bools included,
// is stored as an int32_t.
template <typename T> lv_style_value_t wrap(T v)
{
    if constexpr (std::is_same_v<T, lv_color_t>) {
        return toValue(v);
    } else if constexpr (std::is_pointer_v<T>) {
        return toValue(static_cast<const void*>(v));
    } else {
        return toValue(static_cast<int32_t>(v));
    }
}

} // namespace

using namespace Toolkit;

extern "C" {

// A style object may be shared by any number of objects: a change to one
// empties every object's cache.

void lv_style_init(lv_style_t* style)
{
    if (!style) {
        return;
    }
    // Only resets fields; any earlier property array is not freed here, which lv_style_reset does.
    style->props = nullptr;
    style->prop_cnt = 0;
    style->prop_cap = 0;
    styleObjectChanged();
}

void lv_style_reset(lv_style_t* style)
{
    if (!style) {
        return;
    }
    emptyStyle(style);
    styleObjectChanged();
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value)
{
    // The generation moves only when the value really changed, so setting an equal value
    // invalidates no cache.
    if (style && setProp(style, prop, value)) {
        styleObjectChanged();
    }
}

bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value)
{
    const StyleProp* held = style ? findProp(style, prop) : nullptr;
    // value may be null, which turns the call into a presence test.
    if (held && value) {
        *value = held->value;
    }
    return held != nullptr;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop)
{
    if (!style || !removeProp(style, prop)) {
        return false;
    }
    styleObjectChanged();
    return true;
}

void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector)
{
    if (!obj || !style) {
        return;
    }
    // Removing any earlier reference with the same selector first means adding again moves the
    // style to the front of the user styles, giving latest-first order.
    lv_obj_remove_style(obj, style, selector);
    auto firstUser = std::find_if(obj->styles.begin(), obj->styles.end(), [](const StyleRef& r) {
        return r.kind != StyleKind::Local;
    });
    // Inserted just after the local styles, so local values still outrank it.
    obj->styles.insert(firstUser, StyleRef{const_cast<lv_style_t*>(style), selector, StyleKind::User});
    styleChanged(obj);
}

bool lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector)
{
    if (!obj) {
        return false;
    }
    size_t before = obj->styles.size();
    // A NULL style matches every style; LV_PART_ANY and LV_STATE_ANY match every part and state.
    auto matches = [&](const StyleRef& r) {
        // Only user styles can be removed here; local styles and any other kind stay.
        if (r.kind != StyleKind::User || (style && r.style != style)) {
            return false;
        }
        lv_part_t part = selector & 0xFF0000u;
        lv_state_t state = static_cast<lv_state_t>(selector & 0xFFFFu);
        bool partOk = part == LV_PART_ANY || part == (r.selector & 0xFF0000u);
        bool stateOk = state == LV_STATE_ANY || state == (r.selector & 0xFFFFu);
        return partOk && stateOk;
    };
    // A null style with LV_PART_ANY and LV_STATE_ANY removes every user style in one pass.
    std::erase_if(obj->styles, matches);
    bool removed = obj->styles.size() != before;
    if (removed) {
        styleChanged(obj);
    }
    return removed;
}

void lv_obj_remove_style_all(lv_obj_t* obj)
{
    if (!obj) {
        return;
    }
    freeLocalStyles(obj);
    styleChanged(obj);
}

void lv_obj_report_style_change(lv_style_t*)
{
    // A shared style may reach any object, so every cache goes stale and each display's active
    // screen is relaid and fully redrawn.
    styleObjectChanged();
    for (lv_display_t* d : globals().displays) {
        if (d->active) {
            markLayoutDirty(d->active);
        }
        lv_area_t all{0, 0, d->hor - 1, d->ver - 1};
        invalidateArea(d, all);
    }
}

void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t, lv_style_prop_t)
{
    if (obj) {
        styleChanged(obj);
    }
}

void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector)
{
    if (!obj) {
        return;
    }
    lv_style_t* local = nullptr;
    for (StyleRef& ref : obj->styles) {
        // One local style per exact selector; a new one goes to the front, ahead of every added
        // style.
        if (ref.kind == StyleKind::Local && ref.selector == selector) {
            local = ref.style;
            break;
        }
    }
    if (!local) {
        local = new lv_style_t{nullptr, 0, 0};
        obj->styles.insert(obj->styles.begin(), StyleRef{local, selector, StyleKind::Local});
    }
    // Widgets often set the same look again every frame: an unchanged value redraws nothing.
    // A local style is the object's own: the change empties its cache alone.
    if (setProp(local, prop, value)) {
        styleChanged(obj);
    }
}

bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector)
{
    if (!obj) {
        return false;
    }
    for (StyleRef& ref : obj->styles) {
        // Only the first local style with this selector that holds the property is changed; an
        // emptied local style stays in the list.
        if (ref.kind == StyleKind::Local && ref.selector == selector && removeProp(ref.style, prop)) {
            styleChanged(obj);
            return true;
        }
    }
    return false;
}

lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    return styleGet(obj, part, prop);
}

#undef QV_LV_STYLE_PROP_NUM
// For each property listed in QV_LV_STYLE_PROPERTIES this generates a local setter, a style setter
// and a getter. The type picks the union member through wrap and fromValue.
#define QV_LV_STYLE_PROP_NUM(name, PROP, type)                                                                         \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector)                              \
    {                                                                                                                  \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##PROP, wrap<type>(value), selector);                                \
    }                                                                                                                  \
    void lv_style_set_##name(lv_style_t* style, type value)                                                            \
    {                                                                                                                  \
        lv_style_set_prop(style, LV_STYLE_##PROP, wrap<type>(value));                                                  \
    }                                                                                                                  \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part)                                                  \
    {                                                                                                                  \
        return fromValue<type>(styleGet(obj, part, LV_STYLE_##PROP));                                                  \
    }

QV_LV_STYLE_PROPERTIES(QV_LV_STYLE_PROP_NUM)

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    // Each side is set in its own call, so each changed side runs styleChanged once.
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}

void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}

void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_pad_row(obj, value, selector);
    lv_obj_set_style_pad_column(obj, value, selector);
}

void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector)
{
    lv_obj_set_style_width(obj, width, selector);
    lv_obj_set_style_height(obj, height, selector);
}

void lv_style_set_pad_all(lv_style_t* style, int32_t value)
{
    // Each changed side moves the global generation on its own call.
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}

void lv_style_set_pad_hor(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}

void lv_style_set_pad_ver(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_gap(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_row(style, value);
    lv_style_set_pad_column(style, value);
}

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height)
{
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}

} // extern "C"
