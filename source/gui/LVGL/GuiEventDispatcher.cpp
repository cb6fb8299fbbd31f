/*
 * Defines the GUI thread's dispatcher pointer, null until set once.
 */
#include "gui/LVGL/GuiEventDispatcher.hpp"

namespace GUI {

EventDispatcher* eventDispatcher = nullptr;

} // namespace GUI
