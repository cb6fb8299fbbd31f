#pragma once

#include "common/EventDispatcher.hpp"

namespace GUI {

// The GUI side's dispatcher: sends on "QuorvaneSharedMemory_GUIToAudio" and
// drains "QuorvaneSharedMemory_AudioToGUI". Null until the GUI thread has
// joined both channels; set once and never freed. Every component copies it
// when it is constructed. GUI thread only.
extern EventDispatcher* eventDispatcher;

} // namespace GUI
