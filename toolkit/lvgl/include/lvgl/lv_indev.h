/* Input devices.
 * A part of lvgl.h, included through it only. */
#ifndef QV_TOOLKIT_LVGL_LV_INDEV_H
#define QV_TOOLKIT_LVGL_LV_INDEV_H

#include "lv_obj_event.h"

/* The type decides which lv_indev_data_t field the read callback fills: point for POINTER, key for
   KEYPAD, btn_id for BUTTON and enc_diff for ENCODER. */
enum {
    LV_INDEV_TYPE_NONE = 0,
    LV_INDEV_TYPE_POINTER,
    LV_INDEV_TYPE_KEYPAD,
    LV_INDEV_TYPE_BUTTON,
    LV_INDEV_TYPE_ENCODER
};
enum { LV_INDEV_STATE_RELEASED = 0, LV_INDEV_STATE_PRESSED };
enum { LV_INDEV_MODE_NONE = 0, LV_INDEV_MODE_TIMER, LV_INDEV_MODE_EVENT };

/* Every key code is either 127 or below 32, outside the printable range 32 to 126, so one uint32_t
   key can carry either one of these codes or a typed character. ENTER (10) and a typed space (32)
   therefore stay distinct. */
enum {
    LV_KEY_UP = 17,
    LV_KEY_DOWN = 18,
    LV_KEY_RIGHT = 19,
    LV_KEY_LEFT = 20,
    LV_KEY_ESC = 27,
    LV_KEY_DEL = 127,
    LV_KEY_BACKSPACE = 8,
    LV_KEY_ENTER = 10,
    LV_KEY_NEXT = 9,
    LV_KEY_PREV = 11,
    LV_KEY_HOME = 2,
    LV_KEY_END = 3
};

/* One read's report, filled by the read callback. enc_diff is int16_t, so a single read moves an
   encoder by between -32768 and 32767 steps. state tells pressed from released for every device
   type. */
typedef struct {
    lv_point_t point;
    uint32_t key;
    uint32_t btn_id;
    int16_t enc_diff;
    lv_indev_state_t state;
    bool continue_reading;
} lv_indev_data_t;

typedef void (*lv_indev_read_cb_t)(lv_indev_t* indev, lv_indev_data_t* data);

lv_indev_t* lv_indev_create(void);
void lv_indev_delete(lv_indev_t* indev);
lv_indev_t* lv_indev_get_next(lv_indev_t* indev);
void lv_indev_set_type(lv_indev_t* indev, lv_indev_type_t type);
lv_indev_type_t lv_indev_get_type(const lv_indev_t* indev);
void lv_indev_set_read_cb(lv_indev_t* indev, lv_indev_read_cb_t read_cb);
lv_indev_read_cb_t lv_indev_get_read_cb(lv_indev_t* indev);
void lv_indev_set_user_data(lv_indev_t* indev, void* user_data);
void* lv_indev_get_user_data(const lv_indev_t* indev);
void lv_indev_set_driver_data(lv_indev_t* indev, void* driver_data);
void* lv_indev_get_driver_data(const lv_indev_t* indev);
/* In event mode the device is read only through lv_indev_read; in timer mode every 33 ms. */
void lv_indev_set_mode(lv_indev_t* indev, lv_indev_mode_t mode);
lv_indev_mode_t lv_indev_get_mode(const lv_indev_t* indev);
void lv_indev_set_display(lv_indev_t* indev, lv_display_t* disp);
lv_display_t* lv_indev_get_display(const lv_indev_t* indev);
/* Key input from a keypad or encoder goes to the focused object of the group set here. */
void lv_indev_set_group(lv_indev_t* indev, lv_group_t* group);
lv_group_t* lv_indev_get_group(const lv_indev_t* indev);
/* Reads the device until it has nothing more and runs the resulting events. */
void lv_indev_read(lv_indev_t* indev);
/* The device being processed, NULL outside input processing. */
lv_indev_t* lv_indev_active(void);
void lv_indev_get_point(const lv_indev_t* indev, lv_point_t* point);
uint32_t lv_indev_get_key(const lv_indev_t* indev);
lv_indev_state_t lv_indev_get_state(const lv_indev_t* indev);
lv_obj_t* lv_indev_get_active_obj(void);
void lv_indev_reset(lv_indev_t* indev, lv_obj_t* obj);
/* Device callbacks take the same lv_event_cb_t and the same filter codes as object callbacks. */
void lv_indev_add_event_cb(lv_indev_t* indev, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
/* The timer that reads the device when it is in timer mode. */
lv_timer_t* lv_indev_get_read_timer(lv_indev_t* indev);

#endif /* QV_TOOLKIT_LVGL_LV_INDEV_H */
