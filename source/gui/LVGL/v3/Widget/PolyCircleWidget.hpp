#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"

namespace GUI::V3 {

// Circles drawn as concentric coloured rings, each with one dot per step of
// every subdivision on it. It draws the rings its owner hands it, and
// recreates its rings and dots only when they, or its measured size, changed.
class PolyCircleWidget : public AWidget {
public:
    // What one ring shows: each of its subdivisions as one flag per step,
    // set where the step plays.
    struct Ring {
        std::vector<std::vector<bool>> subdivisions;

        bool operator==(const Ring&) const = default;
    };

    PolyCircleWidget() = default;
    ~PolyCircleWidget() override;

    void init(lv_obj_t* parent) override;
    // Draws at the measured size.
    void update() override;

    // The rings to show, the first outermost.
    void setRings(std::vector<Ring> newRings);

    lv_obj_t* getObject() const { return root; }
    const std::vector<lv_obj_t*>& getArcs() const { return arcs; }
    const std::map<std::size_t, std::vector<lv_obj_t*>>& getDots() const { return dots; }
    // How many times the rings and dots have been recreated.
    unsigned getDrawCount() const { return drawCount; }

private:
    // Where the rings go: the base radius, the centre, and whether the layout
    // is the fixed one used before the widget has been measured.
    struct Geometry {
        int base;
        int centreX;
        int centreY;
        bool fixedLayout;

        bool operator==(const Geometry&) const = default;
    };

    static void onSizeChanged(lv_event_t* event);
    static Geometry fixedGeometry();
    static int ringRadius(std::size_t circleIndex, const Geometry& geometry);

    void clear();
    void draw(const Geometry& geometry);
    void drawRing(const Ring& ring, std::size_t ringIndex, int radius, const Geometry& geometry);
    void redraw();

    std::vector<lv_obj_t*> arcs;
    std::map<std::size_t, std::vector<lv_obj_t*>> dots;
    lv_style_t activeDotStyle{};
    lv_style_t inactiveDotStyle{};
    bool stylesInitialised = false;
    std::vector<Ring> rings;
    std::optional<Geometry> drawnGeometry;
    std::optional<Geometry> measuredGeometry;
    unsigned drawCount = 0;
};

} // namespace GUI::V3
