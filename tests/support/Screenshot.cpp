/*
 * Captures an X window with ImageMagick's import, then reads the file's size with identify and its
 * raw 8-bit RGB bytes through convert. The pixels are kept only when the byte count is exactly
 * width × height × 3. Pixel lookups, counts and blob searches all work on that row-major byte
 * buffer. When the picture is unusable, problem holds the tools' text.
 */
#include "support/Screenshot.hpp"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "support/ChildProcess.hpp"

namespace TestSupport {

namespace {

std::vector<std::uint8_t> captureBytes(const std::string& command)
{
    std::vector<std::uint8_t> bytes;
    // Reads the command's whole standard output as bytes; the vector stays empty when the pipe
    // cannot be opened.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::uint8_t buffer[65536];
        for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + read);
        }
        pclose(pipe);
    }
    return bytes;
}

} // namespace

Screenshot Screenshot::capture(const std::string& display, unsigned long window, const std::filesystem::path& file)
{
    Screenshot shot;
    shot.file = file;
    std::error_code ignored;
    // Removing any earlier file first means the existence check below reflects only this capture.
    std::filesystem::remove(file, ignored);
    shot.problem = captureOutput("timeout 20 import -display " + display + " -window " + std::to_string(window) + " "
                                 + file.string() + " 2>&1");
    if (!std::filesystem::exists(file)) {
        return shot;
    }
    std::istringstream size(captureOutput("identify -format '%w %h' " + file.string()));
    int width = 0;
    int height = 0;
    size >> width >> height;
    shot.rgb = captureBytes("convert " + file.string() + " -depth 8 rgb:-");
    // A 100 × 50 picture must give exactly 15,000 bytes; any other length leaves width and height
    // at 0, so valid() stays false.
    if (width > 0 && height > 0 && shot.rgb.size() == static_cast<std::size_t>(width) * height * 3) {
        shot.width = width;
        shot.height = height;
        shot.problem.clear();
    } else {
        shot.problem += "cannot read the pixels of " + file.string();
    }
    return shot;
}

std::uint32_t Screenshot::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height) {
        return 0;
    }
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    // Packs the three bytes as 0xRRGGBB: bytes 0x12, 0x34 and 0x56 give 0x123456.
    return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

int Screenshot::count(std::uint32_t colour, PixelArea area) const
{
    int found = 0;
    for (int y = area.y1; y <= area.y2; ++y) {
        for (int x = area.x1; x <= area.x2; ++x) {
            // pixel() gives 0 outside the picture, so the bounds test keeps black from being
            // counted beyond the edges.
            found += pixel(x, y) == colour && x >= 0 && y >= 0 && x < width && y < height;
        }
    }
    return found;
}

std::vector<PixelBlob> Screenshot::blobs(std::uint32_t colour, PixelArea area, int smallest) const
{
    // Clamping to the picture keeps seen and index in range; an area wholly outside leaves zero
    // rows or columns and finds nothing.
    area = {std::max(area.x1, 0), std::max(area.y1, 0), std::min(area.x2, width - 1), std::min(area.y2, height - 1)};
    const int areaWidth = area.x2 - area.x1 + 1;
    std::vector<bool> seen(static_cast<std::size_t>(std::max(areaWidth, 0)) * std::max(area.y2 - area.y1 + 1, 0));
    const auto index = [&](int x, int y) {
        return static_cast<std::size_t>(y - area.y1) * areaWidth + (x - area.x1);
    };
    std::vector<PixelBlob> found;
    for (int y = area.y1; y <= area.y2; ++y) {
        for (int x = area.x1; x <= area.x2; ++x) {
            if (seen[index(x, y)] || pixel(x, y) != colour) {
                continue;
            }
            long sumX = 0;
            long sumY = 0;
            int pixels = 0;
            // A 4-connected fill with an explicit stack; marking a pixel seen when it is pushed
            // keeps it from being pushed twice.
            std::vector<std::pair<int, int>> pending{{x, y}};
            seen[index(x, y)] = true;
            while (!pending.empty()) {
                const auto [px, py] = pending.back();
                pending.pop_back();
                sumX += px;
                sumY += py;
                ++pixels;
                for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nx = px + dx;
                    const int ny = py + dy;
                    if (nx >= area.x1 && nx <= area.x2 && ny >= area.y1 && ny <= area.y2 && !seen[index(nx, ny)]
                        && pixel(nx, ny) == colour) {
                        seen[index(nx, ny)] = true;
                        pending.emplace_back(nx, ny);
                    }
                }
            }
            if (pixels >= smallest) {
                // The centre is the integer mean, truncated: pixels at x 10 and 11 give centreX
                // 10.
                found.push_back({static_cast<int>(sumX / pixels), static_cast<int>(sumY / pixels), pixels});
            }
        }
    }
    return found;
}

} // namespace TestSupport
