#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

// A rectangle of a picture, corners included.
struct PixelArea {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
};

// A patch of touching pixels of one colour.
struct PixelBlob {
    int centreX = 0;
    int centreY = 0;
    int pixels = 0;
};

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
    // How many pixels of the area are exactly `colour`.
    int count(std::uint32_t colour, PixelArea area) const;
    // The patches of exactly `colour` within the area of at least `smallest`
    // pixels, from top to bottom.
    std::vector<PixelBlob> blobs(std::uint32_t colour, PixelArea area, int smallest) const;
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
