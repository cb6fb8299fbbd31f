/* Styles.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_STYLE_H
#define QV_TOOLKIT_LVGL_LV_STYLE_H

#include "lv_types.h"

/* Property ids: LV_STYLE_PROP_INV is 0, and the 67 real properties run from WIDTH (1) to
   GRID_CELL_Y_ALIGN (67), so LV_STYLE_PROP_COUNT is 68. Their order and count match
   QV_LV_STYLE_PROPERTIES below, which gives each property its typed setters and getter. Adding a
   property therefore needs an entry in both. */
typedef enum {
    /* 0 names no property; real ids start at 1. */
    LV_STYLE_PROP_INV = 0,
    /* Size and position properties, all int32_t; ALIGN takes an LV_ALIGN_* value. */
    LV_STYLE_WIDTH,
    LV_STYLE_HEIGHT,
    LV_STYLE_MIN_WIDTH,
    LV_STYLE_MAX_WIDTH,
    LV_STYLE_MIN_HEIGHT,
    LV_STYLE_MAX_HEIGHT,
    LV_STYLE_X,
    LV_STYLE_Y,
    LV_STYLE_ALIGN,
    /* Padding properties, all int32_t; PAD_ROW and PAD_COLUMN are the gaps between the rows and
       columns of a layout. */
    LV_STYLE_PAD_TOP,
    LV_STYLE_PAD_BOTTOM,
    LV_STYLE_PAD_LEFT,
    LV_STYLE_PAD_RIGHT,
    LV_STYLE_PAD_ROW,
    LV_STYLE_PAD_COLUMN,
    /* Each *_COLOR property holds an lv_color_t and each *_OPA property an lv_opa_t. In
       lv_style_value_t they travel in the color member and the num member respectively. */
    LV_STYLE_BG_COLOR,
    LV_STYLE_BG_OPA,
    LV_STYLE_BORDER_COLOR,
    LV_STYLE_BORDER_OPA,
    LV_STYLE_BORDER_WIDTH,
    /* A mask of LV_BORDER_SIDE_* bits rather than a single side. */
    LV_STYLE_BORDER_SIDE,
    LV_STYLE_OUTLINE_WIDTH,
    LV_STYLE_OUTLINE_COLOR,
    LV_STYLE_OUTLINE_OPA,
    LV_STYLE_OUTLINE_PAD,
    /* Shadow width, offsets and spread are all int32_t; the offset is set separately for each
       axis. */
    LV_STYLE_SHADOW_WIDTH,
    LV_STYLE_SHADOW_OFFSET_X,
    LV_STYLE_SHADOW_OFFSET_Y,
    LV_STYLE_SHADOW_SPREAD,
    LV_STYLE_SHADOW_COLOR,
    LV_STYLE_SHADOW_OPA,
    LV_STYLE_LINE_WIDTH,
    LV_STYLE_LINE_COLOR,
    LV_STYLE_LINE_OPA,
    /* LINE_ROUNDED and ARC_ROUNDED are bools; the value union has no bool member, so they travel
       in num. */
    LV_STYLE_LINE_ROUNDED,
    LV_STYLE_ARC_WIDTH,
    LV_STYLE_ARC_COLOR,
    LV_STYLE_ARC_OPA,
    LV_STYLE_ARC_ROUNDED,
    LV_STYLE_TEXT_COLOR,
    LV_STYLE_TEXT_OPA,
    /* One of three pointer properties, together with the two grid descriptor arrays; its value
       travels in the ptr member. */
    LV_STYLE_TEXT_FONT,
    LV_STYLE_TEXT_LETTER_SPACE,
    LV_STYLE_TEXT_LINE_SPACE,
    /* Takes an LV_TEXT_ALIGN_* value. */
    LV_STYLE_TEXT_ALIGN,
    LV_STYLE_RADIUS,
    LV_STYLE_CLIP_CORNER,
    LV_STYLE_OPA,
    LV_STYLE_TRANSFORM_PIVOT_X,
    LV_STYLE_TRANSFORM_PIVOT_Y,
    /* ROTATION works together with PIVOT_X and PIVOT_Y; all three are int32_t. */
    LV_STYLE_TRANSFORM_ROTATION,
    /* LAYOUT takes an LV_LAYOUT_* value. The FLEX_* properties below take LV_FLEX_FLOW_* or
       LV_FLEX_ALIGN_* values, and FLEX_GROW is a uint8_t, so it ranges from 0 to 255. */
    LV_STYLE_LAYOUT,
    LV_STYLE_FLEX_FLOW,
    LV_STYLE_FLEX_MAIN_PLACE,
    LV_STYLE_FLEX_CROSS_PLACE,
    LV_STYLE_FLEX_TRACK_PLACE,
    LV_STYLE_FLEX_GROW,
    /* Pointers to arrays ending in LV_GRID_TEMPLATE_LAST, which lv_obj_set_grid_dsc_array requires
       to outlive the object. */
    LV_STYLE_GRID_COLUMN_DSC_ARRAY,
    LV_STYLE_GRID_ROW_DSC_ARRAY,
    LV_STYLE_GRID_COLUMN_ALIGN,
    LV_STYLE_GRID_ROW_ALIGN,
    /* Cell placement of a grid child: positions and spans are int32_t track counts, as in
       lv_obj_set_grid_cell. */
    LV_STYLE_GRID_CELL_COLUMN_POS,
    LV_STYLE_GRID_CELL_COLUMN_SPAN,
    LV_STYLE_GRID_CELL_X_ALIGN,
    LV_STYLE_GRID_CELL_ROW_POS,
    LV_STYLE_GRID_CELL_ROW_SPAN,
    LV_STYLE_GRID_CELL_Y_ALIGN,
    /* Not a property but one past the last id, 68, so valid ids run from 1 to 67. */
    LV_STYLE_PROP_COUNT
} lv_style_prop_t;

/* Which member holds the value follows the property's type. ptr holds TEXT_FONT and the two grid
   descriptor arrays, and color holds the seven *_COLOR properties. num holds the other 57,
   including the bools, enums and opacities. */
typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

/* Plain data; lv_style_init before use, lv_style_reset to free its storage. */
typedef struct {
    /* Storage for the style's properties, released by lv_style_reset; as a void*, its layout is
       not part of this interface. */
    void* props;
    uint32_t prop_cnt;
    uint32_t prop_cap;
} lv_style_t;

/* Must run before any other call on the style, since an uninitialised automatic lv_style_t holds
   indeterminate field values. */
void lv_style_init(lv_style_t* style);
void lv_style_reset(lv_style_t* style);
/* The value must use the union member that matches the property's type in the list below, such as
   color for LV_STYLE_BG_COLOR. */
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
/* Returns whether the style holds prop, writing the value to *value when it does. */
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);

/* Later styles win over earlier ones; local properties win over both. */
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
/* Takes the same style pointer and selector that were given to lv_obj_add_style, and returns
   whether a match was found. */
bool lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
/* Removes every style, the theme's included. */
void lv_obj_remove_style_all(lv_obj_t* obj);
/* After editing a style that is already added to objects, call this so the objects using it pick
   up the change. */
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
/* A local property belongs to this object only and, by the rule above, wins over its added styles. */
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
/* Takes a part but no state, so the value is resolved for the object's current state. */
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);

/* Each side is one bit, and FULL is 1|2|4|8 = 15. INTERNAL (16) lies outside FULL, so FULL |
   INTERNAL is 31. */
enum {
    LV_BORDER_SIDE_NONE = 0,
    LV_BORDER_SIDE_BOTTOM = 1,
    LV_BORDER_SIDE_TOP = 2,
    LV_BORDER_SIDE_LEFT = 4,
    LV_BORDER_SIDE_RIGHT = 8,
    LV_BORDER_SIDE_FULL = 15,
    LV_BORDER_SIDE_INTERNAL = 16
};
/* AUTO is 0 and comes before the explicit LEFT, CENTER and RIGHT. */
enum { LV_TEXT_ALIGN_AUTO = 0, LV_TEXT_ALIGN_LEFT, LV_TEXT_ALIGN_CENTER, LV_TEXT_ALIGN_RIGHT };

/* Every style property with a typed setter and getter: PROPERTY(name, PROP, type). */
#define QV_LV_STYLE_PROPERTIES(PROPERTY)                                                                               \
    PROPERTY(width, WIDTH, int32_t)                                                                                    \
    PROPERTY(height, HEIGHT, int32_t)                                                                                  \
    PROPERTY(min_width, MIN_WIDTH, int32_t)                                                                            \
    PROPERTY(max_width, MAX_WIDTH, int32_t)                                                                            \
    PROPERTY(min_height, MIN_HEIGHT, int32_t)                                                                          \
    PROPERTY(max_height, MAX_HEIGHT, int32_t)                                                                          \
    PROPERTY(x, X, int32_t)                                                                                            \
    PROPERTY(y, Y, int32_t)                                                                                            \
    PROPERTY(align, ALIGN, lv_align_t)                                                                                 \
    PROPERTY(pad_top, PAD_TOP, int32_t)                                                                                \
    PROPERTY(pad_bottom, PAD_BOTTOM, int32_t)                                                                          \
    PROPERTY(pad_left, PAD_LEFT, int32_t)                                                                              \
    PROPERTY(pad_right, PAD_RIGHT, int32_t)                                                                            \
    PROPERTY(pad_row, PAD_ROW, int32_t)                                                                                \
    PROPERTY(pad_column, PAD_COLUMN, int32_t)                                                                          \
    PROPERTY(bg_color, BG_COLOR, lv_color_t)                                                                           \
    PROPERTY(bg_opa, BG_OPA, lv_opa_t)                                                                                 \
    PROPERTY(border_color, BORDER_COLOR, lv_color_t)                                                                   \
    PROPERTY(border_opa, BORDER_OPA, lv_opa_t)                                                                         \
    PROPERTY(border_width, BORDER_WIDTH, int32_t)                                                                      \
    PROPERTY(border_side, BORDER_SIDE, lv_border_side_t)                                                               \
    PROPERTY(outline_width, OUTLINE_WIDTH, int32_t)                                                                    \
    PROPERTY(outline_color, OUTLINE_COLOR, lv_color_t)                                                                 \
    PROPERTY(outline_opa, OUTLINE_OPA, lv_opa_t)                                                                       \
    PROPERTY(outline_pad, OUTLINE_PAD, int32_t)                                                                        \
    PROPERTY(shadow_width, SHADOW_WIDTH, int32_t)                                                                      \
    PROPERTY(shadow_offset_x, SHADOW_OFFSET_X, int32_t)                                                                \
    PROPERTY(shadow_offset_y, SHADOW_OFFSET_Y, int32_t)                                                                \
    PROPERTY(shadow_spread, SHADOW_SPREAD, int32_t)                                                                    \
    PROPERTY(shadow_color, SHADOW_COLOR, lv_color_t)                                                                   \
    PROPERTY(shadow_opa, SHADOW_OPA, lv_opa_t)                                                                         \
    PROPERTY(line_width, LINE_WIDTH, int32_t)                                                                          \
    PROPERTY(line_color, LINE_COLOR, lv_color_t)                                                                       \
    PROPERTY(line_opa, LINE_OPA, lv_opa_t)                                                                             \
    PROPERTY(line_rounded, LINE_ROUNDED, bool)                                                                         \
    PROPERTY(arc_width, ARC_WIDTH, int32_t)                                                                            \
    PROPERTY(arc_color, ARC_COLOR, lv_color_t)                                                                         \
    PROPERTY(arc_opa, ARC_OPA, lv_opa_t)                                                                               \
    PROPERTY(arc_rounded, ARC_ROUNDED, bool)                                                                           \
    PROPERTY(text_color, TEXT_COLOR, lv_color_t)                                                                       \
    PROPERTY(text_opa, TEXT_OPA, lv_opa_t)                                                                             \
    PROPERTY(text_font, TEXT_FONT, const lv_font_t*)                                                                   \
    PROPERTY(text_letter_space, TEXT_LETTER_SPACE, int32_t)                                                            \
    PROPERTY(text_line_space, TEXT_LINE_SPACE, int32_t)                                                                \
    PROPERTY(text_align, TEXT_ALIGN, lv_text_align_t)                                                                  \
    PROPERTY(radius, RADIUS, int32_t)                                                                                  \
    PROPERTY(clip_corner, CLIP_CORNER, bool)                                                                           \
    PROPERTY(opa, OPA, lv_opa_t)                                                                                       \
    PROPERTY(transform_pivot_x, TRANSFORM_PIVOT_X, int32_t)                                                            \
    PROPERTY(transform_pivot_y, TRANSFORM_PIVOT_Y, int32_t)                                                            \
    PROPERTY(transform_rotation, TRANSFORM_ROTATION, int32_t)                                                          \
    PROPERTY(layout, LAYOUT, lv_layout_t)                                                                              \
    PROPERTY(flex_flow, FLEX_FLOW, lv_flex_flow_t)                                                                     \
    PROPERTY(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t)                                                        \
    PROPERTY(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t)                                                      \
    PROPERTY(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t)                                                      \
    PROPERTY(flex_grow, FLEX_GROW, uint8_t)                                                                            \
    PROPERTY(grid_column_dsc_array, GRID_COLUMN_DSC_ARRAY, const int32_t*)                                             \
    PROPERTY(grid_row_dsc_array, GRID_ROW_DSC_ARRAY, const int32_t*)                                                   \
    PROPERTY(grid_column_align, GRID_COLUMN_ALIGN, lv_grid_align_t)                                                    \
    PROPERTY(grid_row_align, GRID_ROW_ALIGN, lv_grid_align_t)                                                          \
    PROPERTY(grid_cell_column_pos, GRID_CELL_COLUMN_POS, int32_t)                                                      \
    PROPERTY(grid_cell_column_span, GRID_CELL_COLUMN_SPAN, int32_t)                                                    \
    PROPERTY(grid_cell_x_align, GRID_CELL_X_ALIGN, lv_grid_align_t)                                                    \
    PROPERTY(grid_cell_row_pos, GRID_CELL_ROW_POS, int32_t)                                                            \
    PROPERTY(grid_cell_row_span, GRID_CELL_ROW_SPAN, int32_t)                                                          \
    PROPERTY(grid_cell_y_align, GRID_CELL_Y_ALIGN, lv_grid_align_t)

/* Setters of one property, for local styles (obj, value, selector) and style objects (style, value). */
#define QV_LV_STYLE_PROP_NUM(name, PROP, type)                                                                         \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector);                             \
    void lv_style_set_##name(lv_style_t* style, type value);                                                           \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);

/* Expands each PROPERTY(name, PROP, type) entry into three declarations. For example,
   PROPERTY(bg_opa, BG_OPA, lv_opa_t) becomes lv_obj_set_style_bg_opa(obj, lv_opa_t value,
   selector), lv_style_set_bg_opa(style, lv_opa_t value) and lv_opa_t lv_obj_get_style_bg_opa(obj,
   part). PROP goes unused in these declarations, so each function's name and type come only from
   name and type. The 67 entries yield 201 declarations. */
QV_LV_STYLE_PROPERTIES(QV_LV_STYLE_PROP_NUM)

/* Shorthands */
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
/* Sets the left and right padding together. */
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
/* Sets the top and bottom padding together. */
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
/* Sets PAD_ROW and PAD_COLUMN together. */
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
/* Sets the WIDTH and HEIGHT style properties rather than calling lv_obj_set_size. */
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector);
/* The lv_style_t forms of the same shorthands; they write into a style object instead of into
   obj's local properties. */
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);

#endif /* QV_TOOLKIT_LVGL_LV_STYLE_H */
