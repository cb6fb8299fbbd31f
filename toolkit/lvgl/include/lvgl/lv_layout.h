/* Flex and grid layouts.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_LAYOUT_H
#define QV_TOOLKIT_LVGL_LV_LAYOUT_H

#include "lv_types.h"

/* Values for lv_obj_set_layout and the LAYOUT style property; only FLEX and GRID arrange children. */
enum { LV_LAYOUT_NONE = 0, LV_LAYOUT_FLEX, LV_LAYOUT_GRID };

/* The flow bits are COLUMN 1, WRAP 4 and REVERSE 8, with the value 2 unused. Each flow below is an
   OR of them, so LV_FLEX_FLOW_COLUMN_WRAP_REVERSE is 1|4|8 = 13 and ROW, with no bit set, is 0. */
#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)
#define LV_FLEX_COLUMN (1 << 0)
enum {
    LV_FLEX_FLOW_ROW = 0,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE
};

enum {
    LV_FLEX_ALIGN_START = 0,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN
};

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout);
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
/* main_place spreads the items along the flow, and cross_place aligns each item across it.
   track_cross_place places the tracks themselves when the flow wraps. */
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

/* The numbering differs from LV_FLEX_ALIGN_*: here CENTER is 1 and END is 2, the reverse of flex.
   A flex value passed where a grid value is expected therefore lands on the wrong alignment. */
enum {
    LV_GRID_ALIGN_START = 0,
    LV_GRID_ALIGN_CENTER,
    LV_GRID_ALIGN_END,
    LV_GRID_ALIGN_STRETCH,
    LV_GRID_ALIGN_SPACE_EVENLY,
    LV_GRID_ALIGN_SPACE_AROUND,
    LV_GRID_ALIGN_SPACE_BETWEEN
};
/* FR(x) is MAX-100+x, which lies between CONTENT (MAX-101) and TEMPLATE_LAST (MAX), so FR(1) is
   MAX-99. x must stay within 0..99: FR(100) equals TEMPLATE_LAST and FR(-1) equals CONTENT. */
#define LV_GRID_FR(x) (LV_COORD_MAX - 100 + (x))
#define LV_GRID_CONTENT (LV_COORD_MAX - 101)
#define LV_GRID_TEMPLATE_LAST (LV_COORD_MAX)

/* The arrays end with LV_GRID_TEMPLATE_LAST and must outlive the object. */
void lv_obj_set_grid_dsc_array(lv_obj_t* obj, const int32_t col_dsc[], const int32_t row_dsc[]);
void lv_obj_set_grid_align(lv_obj_t* obj, lv_grid_align_t column_align, lv_grid_align_t row_align);
/* col_pos and row_pos are track indexes counted from 0; each span counts how many tracks the cell
   covers. */
void lv_obj_set_grid_cell(lv_obj_t* obj, lv_grid_align_t column_align, int32_t col_pos, int32_t col_span,
                          lv_grid_align_t row_align, int32_t row_pos, int32_t row_span);

#endif /* QV_TOOLKIT_LVGL_LV_LAYOUT_H */
