/*
 * Draws rings of step dots inside a transparent container that fills its parent. For each ring it
 * draws a thin coloured circle and, for each of the ring's subdivisions, one dot per step, spaced
 * evenly from the top: filled when the step is set, outlined when it is not. The placement comes
 * from a Geometry (base radius, centre, fixed flag), measured from the container once redraw() has
 * run and taken from layout constants before that. draw() rebuilds every arc and dot, but only
 * when the geometry differs from the one last drawn, so redraws on resize and on each update()
 * cost nothing while the size stays the same. setRings() clears the drawn geometry to force a
 * rebuild when the rings change.
 */
#include "gui/LVGL/v3/Widget/PolyCircleWidget.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "gui/LVGL/LayoutConstants.hpp"
#include "gui/LVGL/v3/CircleColors.hpp"

namespace GUI::V3 {
namespace {

// The radius of circle i (i <= 3) in percent of the base radius.
constexpr std::array<int, 4> RING_RADIUS_PERCENT = {100, 78, 56, 36};
// The opacity of ring outlines and of the borders of unset dots.
constexpr lv_opa_t kRingOpacity = 178;
constexpr lv_opa_t kInactiveBorderOpacity = 153;

// Half the shorter side less 22 scaled pixels, at least 24: with a UI_SCALE of 1, a 300 by 200
// area gives 100 - 22 = 78.
int baseRadius(int width, int height)
{
    return std::max(std::min(width, height) / 2 - static_cast<int>(std::lround(UI_SCALE * 22)), 24);
}

} // namespace

PolyCircleWidget::~PolyCircleWidget()
{
    if (root != nullptr && lv_obj_is_valid(root)) {
        lv_obj_delete(root);
    }
    root = nullptr;
    // The dots that used the styles are gone with the root.
    if (stylesInitialised) {
        // The styles hold allocated properties, so they are reset here, but only if init() set
        // them up.
        lv_style_reset(&activeDotStyle);
        lv_style_reset(&inactiveDotStyle);
    }
}

void PolyCircleWidget::init(lv_obj_t* parent)
{
    root = lv_obj_create(parent);
    lv_obj_set_size(root, lv_pct(100), lv_pct(100));
    lv_obj_set_style_bg_opa(root, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);

    // Both styles are shared by every dot; each dot's ring colour is set on the dot itself.
    lv_style_init(&activeDotStyle);
    lv_style_set_bg_opa(&activeDotStyle, LV_OPA_COVER);
    lv_style_set_radius(&activeDotStyle, LV_RADIUS_CIRCLE);
    lv_style_set_border_width(&activeDotStyle, 0);
    lv_style_set_pad_all(&activeDotStyle, 0);
    lv_style_init(&inactiveDotStyle);
    lv_style_set_bg_color(&inactiveDotStyle, lv_color_hex(0xF0F0F0));
    lv_style_set_bg_opa(&inactiveDotStyle, LV_OPA_COVER);
    lv_style_set_radius(&inactiveDotStyle, LV_RADIUS_CIRCLE);
    lv_style_set_border_width(&inactiveDotStyle, 2);
    lv_style_set_border_opa(&inactiveDotStyle, kInactiveBorderOpacity);
    lv_style_set_pad_all(&inactiveDotStyle, 0);
    stylesInitialised = true;

    // A new size measures the container again and redraws if the geometry changed.
    lv_obj_add_event_cb(root, onSizeChanged, LV_EVENT_SIZE_CHANGED, this);
}

void PolyCircleWidget::onSizeChanged(lv_event_t* event)
{
    static_cast<PolyCircleWidget*>(lv_event_get_user_data(event))->redraw();
}

void PolyCircleWidget::setRings(std::vector<Ring> newRings)
{
    // Identical rings with something already drawn need no rebuild.
    if (drawnGeometry.has_value() && newRings == rings) {
        return;
    }
    rings = std::move(newRings);
    // Clearing drawnGeometry makes draw() rebuild even when the geometry is the same as before.
    drawnGeometry.reset();
    draw(measuredGeometry.value_or(fixedGeometry()));
}

void PolyCircleWidget::update()
{
    redraw();
}

PolyCircleWidget::Geometry PolyCircleWidget::fixedGeometry()
{
    // Fixed placement from the layout constants, marked fixedLayout so that extra rings get the
    // fixed radius.
    return Geometry{baseRadius(CIRCLE_VIEW_WIDTH, CIRCLE_VIEW_HEIGHT), CIRCLE_CENTER_X + CIRCLE_POSITION_OFFSET,
                    CIRCLE_CENTER_Y + CIRCLE_POSITION_OFFSET, true};
}

int PolyCircleWidget::ringRadius(std::size_t circleIndex, const Geometry& geometry)
{
    // The first four rings shrink by percentage: with a base of 78, ring 1 is 78 * 78 / 100 = 60
    // and ring 3 is 28, never below 10.
    if (circleIndex < RING_RADIUS_PERCENT.size()) {
        return std::max(geometry.base * RING_RADIUS_PERCENT[circleIndex] / 100, 10);
    }
    // A fifth ring or later uses 80 scaled pixels (at least 20) in the fixed layout, or the full
    // base radius (at least 10) when measured.
    if (geometry.fixedLayout) {
        return std::max(static_cast<int>(std::lround(UI_SCALE * 80)), 20);
    }
    return std::max(geometry.base, 10);
}

void PolyCircleWidget::redraw()
{
    if (root == nullptr) {
        return;
    }
    const int w = lv_obj_get_width(root);
    const int h = lv_obj_get_height(root);
    // The geometry is measured afresh on each call; draw() skips the rebuild if it has not
    // changed.
    measuredGeometry
        = Geometry{baseRadius(w, h), w / 2 + CIRCLE_POSITION_OFFSET, h / 2 + CIRCLE_POSITION_OFFSET, false};
    draw(*measuredGeometry);
}

void PolyCircleWidget::clear()
{
    // Deletes every dot and arc that drawRing() created, then empties both lists to match.
    for (auto& [circleIndex, circleDots] : dots) {
        for (lv_obj_t* dot : circleDots) {
            lv_obj_delete(dot);
        }
    }
    dots.clear();
    for (lv_obj_t* arc : arcs) {
        lv_obj_delete(arc);
    }
    arcs.clear();
}

void PolyCircleWidget::draw(const Geometry& geometry)
{
    // An empty drawnGeometry never equals a geometry, so the first draw always runs.
    if (root == nullptr || drawnGeometry == geometry) {
        return;
    }
    clear();
    for (std::size_t i = 0; i < rings.size(); ++i) {
        drawRing(rings[i], i, ringRadius(i, geometry), geometry);
    }
    drawnGeometry = geometry;
    // Counts full rebuilds.
    ++drawCount;
}

void PolyCircleWidget::drawRing(const Ring& ring, std::size_t ringIndex, int radius, const Geometry& geometry)
{
    // Each ring's colour is chosen by its index.
    const lv_color_t colour = lv_color_hex(circleColor(static_cast<int>(ringIndex)));
    lv_obj_t* arc = lv_arc_create(root);
    // The arc's box is 4 pixels wider than the circle and shifted by 2, which keeps its centre on
    // the ring's centre.
    lv_obj_set_size(arc, 2 * radius + 4, 2 * radius + 4);
    lv_obj_set_pos(arc, geometry.centreX - radius - 2, geometry.centreY - radius - 2);
    lv_arc_set_bg_angles(arc, 0, 360);
    // A value of 100 on a 0 to 100 range fills the indicator all the way round; the rotation of
    // 270 makes it start at the top.
    lv_arc_set_value(arc, 100);
    lv_arc_set_range(arc, 0, 100);
    lv_arc_set_rotation(arc, 270);
    // The knob is hidden by removing its padding, background and outline.
    lv_obj_set_style_pad_all(arc, 0, LV_PART_KNOB);
    lv_obj_set_style_bg_opa(arc, LV_OPA_TRANSP, LV_PART_KNOB);
    lv_obj_set_style_outline_width(arc, 0, LV_PART_KNOB);
    lv_obj_set_style_arc_width(arc, 2, LV_PART_INDICATOR);
    lv_obj_set_style_arc_color(arc, colour, LV_PART_INDICATOR);
    lv_obj_set_style_arc_opa(arc, kRingOpacity, LV_PART_INDICATOR);
    // The main arc is hidden, so only the coloured indicator shows as the ring.
    lv_obj_set_style_arc_width(arc, 0, LV_PART_MAIN);
    lv_obj_set_style_arc_opa(arc, LV_OPA_TRANSP, LV_PART_MAIN);
    lv_obj_remove_flag(arc, LV_OBJ_FLAG_CLICKABLE);
    arcs.push_back(arc);

    // operator[] creates this ring's entry, so clear() finds its dots.
    std::vector<lv_obj_t*>& ringDots = dots[ringIndex];
    for (const std::vector<bool>& steps : ring.subdivisions) {
        for (std::size_t k = 0; k < steps.size(); ++k) {
            // Step k of n sits k / n of a turn clockwise from the top: with 4 steps, step 0 is at
            // -pi/2 (the top) and step 1 at 0 (the right). Every subdivision of a ring shares its
            // radius.
            const double angle = static_cast<double>(k) / static_cast<double>(steps.size()) * 2.0 * std::numbers::pi
                - std::numbers::pi / 2.0;
            const int x = geometry.centreX + static_cast<int>(std::cos(angle) * radius);
            const int y = geometry.centreY + static_cast<int>(std::sin(angle) * radius);
            lv_obj_t* dot = lv_obj_create(root);
            lv_obj_set_size(dot, NOTE_DOT_SIZE, NOTE_DOT_SIZE);
            // Offset by half the dot size, so the dot is centred on its point on the ring.
            lv_obj_set_pos(dot, x - NOTE_DOT_SIZE / 2, y - NOTE_DOT_SIZE / 2);
            if (steps[k]) {
                lv_obj_add_style(dot, &activeDotStyle, LV_PART_MAIN);
                lv_obj_set_style_bg_color(dot, colour, LV_PART_MAIN);
            } else {
                lv_obj_add_style(dot, &inactiveDotStyle, LV_PART_MAIN);
                lv_obj_set_style_border_color(dot, colour, LV_PART_MAIN);
            }
            // Dots are only drawn; they take no clicks and do not scroll.
            lv_obj_remove_flag(dot, LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE);
            ringDots.push_back(dot);
        }
    }
}

} // namespace GUI::V3
