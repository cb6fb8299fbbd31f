/*
 * Lays out a grid container's children. gridArrange reads the column and row descriptor arrays
 * from the container's main-part style and turns them into track sizes. It then places each
 * in-flow child in the cell given by its own position, span and alignment styles, and hands the
 * result to arrange. Tracks are fixed pixels, content tracks measured from children that start in
 * them with a span of 1, or fractions sharing what is left. gridContentSize counts only the pixel
 * tracks and the gaps. The extern "C" setters only write styles, and the next layout pass reads
 * them.
 */
#include "Grid.hpp"

#include "Layout.hpp"

#include <algorithm>
#include <vector>

namespace Toolkit {

namespace {

// Only pixel tracks add their size, while content and FR tracks add nothing, but every gap between
// tracks counts. Example: {100, LV_GRID_FR(1), 50} with gap 10 gives 150 + 2 * 10 = 170. A null
// array gives 0.
int32_t gridTracksTotal(const int32_t* dsc, int32_t gap)
{
    if (!dsc) {
        return 0;
    }
    int32_t total = 0;
    int32_t n = 0;
    for (; dsc[n] != LV_GRID_TEMPLATE_LAST; ++n) {
        if (dsc[n] < LV_GRID_CONTENT) {
            total += dsc[n];
        }
    }
    return total + (n > 1 ? gap * (n - 1) : 0);
}

// Pixel and content tracks are sized in the first pass. FR tracks then share whatever `available`
// leaves after those tracks and all the gaps. A null array gives no tracks, and gridArrange then
// places nothing.
std::vector<int32_t> gridTracks(const lv_obj_t* obj, const int32_t* dsc, int32_t available, int32_t gap, bool columns)
{
    std::vector<int32_t> sizes;
    if (!dsc) {
        return sizes;
    }
    int32_t n = 0;
    while (dsc[n] != LV_GRID_TEMPLATE_LAST) {
        ++n;
    }
    sizes.assign(n, 0);
    int32_t fixed = gap * std::max(0, n - 1);
    int32_t frTotal = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t d = dsc[i];
        if (d == LV_GRID_CONTENT) {
            for (const lv_obj_t* c : obj->children) {
                if (!inLayoutFlow(c)) {
                    continue;
                }
                int32_t pos = mainProp(c, columns ? LV_STYLE_GRID_CELL_COLUMN_POS : LV_STYLE_GRID_CELL_ROW_POS);
                int32_t span = mainProp(c, columns ? LV_STYLE_GRID_CELL_COLUMN_SPAN : LV_STYLE_GRID_CELL_ROW_SPAN);
                // Only a child that starts exactly in this track and spans one track sizes it;
                // spanning children and children of other tracks are ignored here.
                if (pos != i || span != 1) {
                    continue;
                }
                int32_t cw = measureWidth(c, 0);
                sizes[i] = std::max(sizes[i], columns ? cw : measureHeight(c, 0, cw));
            }
            fixed += sizes[i];
        } else if (d > LV_GRID_CONTENT) {
            // LV_GRID_FR(x) lies above LV_GRID_CONTENT, at LV_COORD_MAX - 100 + x, so this
            // recovers x.
            frTotal += d - (LV_COORD_MAX - 100);
        } else {
            sizes[i] = d;
            fixed += d;
        }
    }
    // Example: available 300, gap 10, tracks {100, FR(1), FR(2)} give fixed = 20 + 100 = 120 and
    // free = 180, so the shares are 60 and 120. Integer division can leave a few pixels
    // unassigned. If fixed exceeds available, the FR tracks get 0.
    int32_t free = std::max(0, available - fixed);
    for (int32_t i = 0; i < n; ++i) {
        if (dsc[i] > LV_GRID_CONTENT && frTotal > 0) {
            // The 64-bit product keeps free * fr from overflowing before the division.
            sizes[i] = static_cast<int32_t>(int64_t(free) * (dsc[i] - (LV_COORD_MAX - 100)) / frTotal);
        }
    }
    return sizes;
}

// START and any other value keep the child's own size at the cell's start. Centring own 30 in cell
// 100 gives offset 35. An own size larger than the cell gives a negative offset.
void cellPlace(lv_grid_align_t align, int32_t cell, int32_t own, int32_t& offset, int32_t& size)
{
    switch (align) {
    case LV_GRID_ALIGN_STRETCH:
        offset = 0;
        size = cell;
        break;
    case LV_GRID_ALIGN_CENTER:
        offset = (cell - own) / 2;
        size = own;
        break;
    case LV_GRID_ALIGN_END:
        offset = cell - own;
        size = own;
        break;
    default:
        offset = 0;
        size = own;
        break;
    }
}

} // namespace

bool isGrid(const lv_obj_t* obj)
{
    return mainProp(obj, LV_STYLE_LAYOUT) == LV_LAYOUT_GRID;
}

int32_t gridContentSize(const lv_obj_t* obj, bool columns)
{
    auto prop = columns ? LV_STYLE_GRID_COLUMN_DSC_ARRAY : LV_STYLE_GRID_ROW_DSC_ARRAY;
    return gridTracksTotal(static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, prop).ptr),
                           mainProp(obj, columns ? LV_STYLE_PAD_COLUMN : LV_STYLE_PAD_ROW));
}

void gridArrange(lv_obj_t* obj, int32_t cx, int32_t cy, int32_t cw, int32_t ch)
{
    int32_t colGap = mainProp(obj, LV_STYLE_PAD_COLUMN);
    int32_t rowGap = mainProp(obj, LV_STYLE_PAD_ROW);
    auto cols
        = gridTracks(obj, static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, LV_STYLE_GRID_COLUMN_DSC_ARRAY).ptr),
                     cw, colGap, true);
    auto rows
        = gridTracks(obj, static_cast<const int32_t*>(styleGet(obj, LV_PART_MAIN, LV_STYLE_GRID_ROW_DSC_ARRAY).ptr), ch,
                     rowGap, false);
    // Unless both columns and rows are described, no child is moved.
    if (cols.empty() || rows.empty()) {
        return;
    }
    // Offset of track i from the content origin: every earlier track plus its gap.
    auto start = [](const std::vector<int32_t>& tracks, int32_t gap, int32_t i) {
        int32_t s = 0;
        for (int32_t k = 0; k < i; ++k) {
            s += tracks[k] + gap;
        }
        return s;
    };
    // A span running past the last track is cut there, and gaps count only between the spanned
    // tracks.
    auto spanSize = [](const std::vector<int32_t>& tracks, int32_t gap, int32_t pos, int32_t span) {
        int32_t s = 0;
        for (int32_t k = pos; k < pos + span && k < static_cast<int32_t>(tracks.size()); ++k) {
            s += tracks[k] + (k > pos ? gap : 0);
        }
        return s;
    };
    for (lv_obj_t* c : obj->children) {
        if (!inLayoutFlow(c)) {
            continue;
        }
        // Out-of-range positions are clamped, so a child placed beyond the last column lands in
        // it.
        int32_t col = std::clamp(mainProp(c, LV_STYLE_GRID_CELL_COLUMN_POS), 0, static_cast<int32_t>(cols.size()) - 1);
        int32_t row = std::clamp(mainProp(c, LV_STYLE_GRID_CELL_ROW_POS), 0, static_cast<int32_t>(rows.size()) - 1);
        int32_t cellW = spanSize(cols, colGap, col, std::max(1, mainProp(c, LV_STYLE_GRID_CELL_COLUMN_SPAN)));
        int32_t cellH = spanSize(rows, rowGap, row, std::max(1, mainProp(c, LV_STYLE_GRID_CELL_ROW_SPAN)));
        int32_t ownW = measureWidth(c, cellW);
        int32_t xo;
        int32_t w;
        int32_t yo;
        int32_t h;
        cellPlace(static_cast<lv_grid_align_t>(mainProp(c, LV_STYLE_GRID_CELL_X_ALIGN)), cellW, ownW, xo, w);
        // Height is measured at the width just chosen, so wrapped content in a stretched or
        // narrowed cell gets its matching height.
        int32_t ownH = measureHeight(c, cellH, w);
        cellPlace(static_cast<lv_grid_align_t>(mainProp(c, LV_STYLE_GRID_CELL_Y_ALIGN)), cellH, ownH, yo, h);
        arrange(c, cx + start(cols, colGap, col) + xo, cy + start(rows, rowGap, row) + yo, w, h);
    }
}

} // namespace Toolkit

extern "C" {

// Selector 0 is the main part in the default state, which is where the layout reads these values.
void lv_obj_set_grid_dsc_array(lv_obj_t* obj, const int32_t col_dsc[], const int32_t row_dsc[])
{
    lv_obj_set_style_grid_column_dsc_array(obj, col_dsc, 0);
    lv_obj_set_style_grid_row_dsc_array(obj, row_dsc, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_GRID, 0);
}

void lv_obj_set_grid_align(lv_obj_t* obj, lv_grid_align_t column_align, lv_grid_align_t row_align)
{
    lv_obj_set_style_grid_column_align(obj, column_align, 0);
    lv_obj_set_style_grid_row_align(obj, row_align, 0);
}

void lv_obj_set_grid_cell(lv_obj_t* obj, lv_grid_align_t column_align, int32_t col_pos, int32_t col_span,
                          lv_grid_align_t row_align, int32_t row_pos, int32_t row_span)
{
    lv_obj_set_style_grid_cell_column_pos(obj, col_pos, 0);
    lv_obj_set_style_grid_cell_column_span(obj, col_span, 0);
    lv_obj_set_style_grid_cell_x_align(obj, column_align, 0);
    lv_obj_set_style_grid_cell_row_pos(obj, row_pos, 0);
    lv_obj_set_style_grid_cell_row_span(obj, row_span, 0);
    lv_obj_set_style_grid_cell_y_align(obj, row_align, 0);
}

} // extern "C"
