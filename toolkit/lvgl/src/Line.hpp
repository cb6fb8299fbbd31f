// The line: a polyline through points that the caller keeps alive, relative to
// the object's top left corner.
#pragma once

#include "Internal.hpp"

namespace Toolkit {

struct LineData : WidgetData {
    const lv_point_precise_t* points = nullptr;
    uint32_t count = 0;
    // The largest x and y of the points last set, which with the width give the
    // line its own size: points set again within the same reach need no layout.
    lv_point_t reach{0, 0};
    // Where the segments were when the line was last drawn or invalidated, piece
    // by piece: the caller may have rewritten the points in place before it says so.
    std::vector<lv_area_t> shownPieces;
    std::vector<lv_area_t> nextPieces; // kept to spare an allocation per invalidation
};

// The pixels a line draws now: its segments with their width, plus its box
// when its style draws one.
lv_area_t linePaintedArea(const lv_obj_t* obj, const lv_area_t& box);

// Invalidates the segments where they were last invalidated and where they are
// now, in pieces along them (a slanting segment's box is mostly empty).
// Returns whether that covers all the line paints, its style drawing no box.
bool invalidateLineSegments(lv_display_t* disp, const lv_obj_t* obj);

extern const ObjClass lineClass;

} // namespace Toolkit
