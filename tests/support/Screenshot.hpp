#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

// A window captured from an X display into a PNG file, with its pixels read
// back for checks.
class Screenshot {
public:
    // Captures `window` of `display` into `file` (ImageMagick's import).
    static Screenshot capture(const std::string& display, unsigned long window, const std::filesystem::path& file);

    bool valid() const { return width > 0 && height > 0; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const std::filesystem::path& getFile() const { return file; }
    // 0xRRGGBB at (x, y); 0 outside the picture.
    std::uint32_t pixel(int x, int y) const;
    // What the capture tools said when the picture could not be made.
    const std::string& getProblem() const { return problem; }

private:
    std::filesystem::path file;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::string problem;
};

} // namespace TestSupport
