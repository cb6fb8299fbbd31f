#include "common/PresetFolder.hpp"

#include <array>
#include <system_error>

namespace Common {

std::optional<std::filesystem::path> findPresetFolder(const std::filesystem::path& base)
{
    static const std::array<std::filesystem::path, 3> candidates = {
        std::filesystem::path("presets"),
        std::filesystem::path("..") / "presets",
        std::filesystem::path("..") / ".." / "presets",
    };
    for (const auto& candidate : candidates) {
        const std::filesystem::path folder = base.empty() ? candidate : base / candidate;
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) {
            return folder;
        }
    }
    return std::nullopt;
}

} // namespace Common
