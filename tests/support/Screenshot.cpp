#include "support/Screenshot.hpp"

#include <cstdio>
#include <sstream>

#include "support/ChildProcess.hpp"

namespace TestSupport {

namespace {

std::vector<std::uint8_t> captureBytes(const std::string& command)
{
    std::vector<std::uint8_t> bytes;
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
    std::filesystem::remove(file, ignored);
    shot.problem = captureOutput("import -display " + display + " -window " + std::to_string(window) + " "
                                 + file.string() + " 2>&1");
    if (!std::filesystem::exists(file)) {
        return shot;
    }
    std::istringstream size(captureOutput("identify -format '%w %h' " + file.string()));
    int width = 0;
    int height = 0;
    size >> width >> height;
    shot.rgb = captureBytes("convert " + file.string() + " -depth 8 rgb:-");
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
    return (std::uint32_t{rgb[at]} << 16) | (std::uint32_t{rgb[at + 1]} << 8) | rgb[at + 2];
}

} // namespace TestSupport
