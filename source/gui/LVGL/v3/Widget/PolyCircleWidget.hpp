#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include <lvgl.h>

#include "gui/LVGL/v3/AWidget.hpp"
#include "gui/LVGL/v3/Project.hpp"

namespace GUI::V3 {

// The circles of one pattern and track drawn as concentric coloured rings,
// each with one dot per step of every subdivision. It draws from a copy of
// the circles taken by setPatternTrack, and recreates its rings and dots only
// when that copy, the pattern or track, or its measured size changed.
class PolyCircleWidget : public AWidget {
public:
    PolyCircleWidget() = default;
    ~PolyCircleWidget() override;

    void init(lv_obj_t* parent) override;
    // Reloads when the selected track changed since the last call, then
    // draws at the measured size.
    void update() override;

    // Copies the circles of that pattern and track (none when they are missing).
    void setPatternTrack(std::size_t patternIndex, std::size_t trackIndex);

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
    void drawCircle(const Circle& circle, std::size_t circleIndex, int radius, const Geometry& geometry);
    void redraw();

    std::vector<lv_obj_t*> arcs;
    std::map<std::size_t, std::vector<lv_obj_t*>> dots;
    lv_style_t activeDotStyle{};
    lv_style_t inactiveDotStyle{};
    bool stylesInitialised = false;
    std::vector<Circle> circles;
    std::size_t pattern = 0;
    std::size_t track = 0;
    int trackSeenByUpdate = 0;
    std::optional<Geometry> drawnGeometry;
    std::optional<Geometry> measuredGeometry;
    unsigned drawCount = 0;
};

} // namespace GUI::V3
