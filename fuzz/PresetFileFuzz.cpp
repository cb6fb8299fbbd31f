// A preset file from anywhere, read into the preset library by its scan of a
// folder, then written out as the project file stores a track's preset.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gui/LVGL/v3/PresetLibrary.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "support/Scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = FuzzSupport::Scratch::get();
    const auto folder = scratch.freshFolder("library");
    scratch.write("library/input.json", std::string_view(reinterpret_cast<const char*>(data), size));
    GUI::V3::PresetLibrary* library = GUI::V3::PresetLibrary::getInstance();
    library->loadFromDirectory(folder.string());
    for (const GUI::V3::Preset& preset : library->getPresets()) {
        (void)GUI::V3::ProjectFile::toJson(preset).dump(4);
    }
    return 0;
}
