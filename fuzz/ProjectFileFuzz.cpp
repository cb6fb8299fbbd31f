// A project file from anywhere, loaded as at start, saved as "s" saves it,
// and loaded again: the second load must give the very project the first gave.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "gui/LVGL/v3/ProjectData.hpp"
#include "gui/LVGL/v3/ProjectFile.hpp"
#include "support/Scratch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& scratch = FuzzSupport::Scratch::get();
    const auto input
        = scratch.write("input/project_save.json", std::string_view(reinterpret_cast<const char*>(data), size));
    const auto saved = scratch.freshFolder("saved") / GUI::V3::kProjectFileName;

    GUI::V3::ProjectData* model = GUI::V3::ProjectData::getInstance();
    model->setProject(GUI::V3::ProjectData::createDefaultProject());
    if (!model->load(input.string())) {
        return 0;
    }
    const GUI::V3::Project first = model->getProject();
    model->save(saved.string());
    if (!std::filesystem::exists(saved)) {
        return 0; // refused to save; the log says why
    }
    model->setProject(GUI::V3::ProjectData::createDefaultProject());
    if (!model->load(saved.string())) {
        std::fprintf(stderr, "qv-fuzz: the saved project does not load again\n");
        std::abort();
    }
    if (!(model->getProject() == first)) {
        std::fprintf(stderr, "qv-fuzz: the saved project loads as another project\n");
        std::abort();
    }
    return 0;
}
