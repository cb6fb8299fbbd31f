/* Fonts.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_FONT_H
#define QV_TOOLKIT_LVGL_LV_FONT_H

#include "lv_types.h"

extern const lv_font_t lv_font_montserrat_8;
extern const lv_font_t lv_font_montserrat_14;
extern const lv_font_t lv_font_montserrat_20;
extern const lv_font_t lv_font_montserrat_26;

/* A font of `font_size` pixels over a TrueType file held in memory; the buffer must outlive
 * the font. NULL when the data is not a usable font. */
lv_font_t* lv_tiny_ttf_create_data(const void* data, size_t data_size, int32_t font_size);
lv_font_t* lv_tiny_ttf_create_file(const char* path, int32_t font_size);
void lv_tiny_ttf_destroy(lv_font_t* font);
int32_t lv_font_get_line_height(const lv_font_t* font);
const lv_font_t* lv_font_get_default(void);

typedef uint8_t lv_text_flag_t;
enum { LV_TEXT_FLAG_NONE = 0, LV_TEXT_FLAG_EXPAND = 1 };
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);

#endif /* QV_TOOLKIT_LVGL_LV_FONT_H */
