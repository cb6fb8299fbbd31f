/*
 * Checks WavLoader::load against WAV files that libsndfile writes into a temporary folder of each
 * test's own, comparing both the returned WavData and the log lines the loader prints. SetUp makes
 * the folder and TearDown removes it with everything written in it. writeWav and writePcm16 build
 * the input files, load wraps the call so stdout and stderr are captured, and expectDefault checks
 * the result that empty, unreadable and refused files all give: no samples, 44100 Hz, one channel,
 * zero frames. The cases cover mono, stereo mixdown, more channels, 16-bit scaling, empty, missing
 * and non-WAV files, folders and FIFOs, truncated files, a thirty-second limit and the shipped
 * drum samples.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include "engine/util/WavLoader.hpp"
#include "support/FifoDeadline.hpp"

namespace {

using Engine::Util::WavData;
using Engine::Util::WavLoader;

// A private folder for the files each test writes.
class WavLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name make the folder unique, so concurrent runs of the suite
        // and the tests within one run never share or delete each other's files.
        folder = std::filesystem::temp_directory_path()
            / ("qvWavLoaderTest_" + std::to_string(getpid()) + "_"
               + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // `interleaved` holds `channels` values per frame, and the frame count is its size divided by
    // `channels`; for example six values at two channels write three frames. The default 32-bit
    // float format lets values read back exactly. A failed open is only an EXPECT, so the path is
    // still returned and the later load meets a missing file.
    std::string writeWav(const std::string& name, int channels, int rate, const std::vector<float>& interleaved,
                         int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT)
    {
        const std::string path = (folder / name).string();
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (file != nullptr) {
            sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
            sf_close(file);
        }
        return path;
    }

    // Writes a mono 44100 Hz 16-bit file in which each short is one frame, for checking how
    // integer samples are scaled.
    std::string writePcm16(const std::string& name, const std::vector<short>& samples)
    {
        const std::string path = (folder / name).string();
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 44100;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        if (file != nullptr) {
            sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size()));
            sf_close(file);
        }
        return path;
    }

    struct Loaded {
        WavData wav;
        std::string out;
        std::string err;
    };

    // Capture must start before the call and be read after it. Both streams are captured so a test
    // can also assert that nothing went to the stream it does not expect.
    static Loaded load(const std::string& path)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Loaded loaded{WavLoader::load(path), "", ""};
        loaded.out = testing::internal::GetCapturedStdout();
        loaded.err = testing::internal::GetCapturedStderr();
        return loaded;
    }

    // The result the loader gives when it has nothing to return.
    static void expectDefault(const WavData& wav)
    {
        EXPECT_TRUE(wav.samples.empty());
        EXPECT_EQ(wav.sampleRate, 44100U);
        EXPECT_EQ(wav.channels, 1U);
        EXPECT_EQ(wav.frameCount, 0U);
    }

    std::filesystem::path folder;
};

// Sample i is i / 1000, so index 250 holds 0.25F; the expectation widens that float to double, the
// type the loader stores.
TEST_F(WavLoaderTest, AMonoFileGivesOneSamplePerFrame)
{
    std::vector<float> frames(1000);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i] = static_cast<float>(i) / 1000.0F;
    }
    const std::string path = writeWav("mono.wav", 1, 22050, frames);
    const Loaded loaded = load(path);
    EXPECT_EQ(loaded.out, "[WavLoader] Ouvert " + path + ": 1 canaux, 1000 frames, 22050 Hz\n");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.wav.sampleRate, 22050U);
    EXPECT_EQ(loaded.wav.channels, 1U);
    EXPECT_EQ(loaded.wav.frameCount, 1000U);
    ASSERT_EQ(loaded.wav.samples.size(), 1000U);
    EXPECT_EQ(loaded.wav.samples[250], static_cast<double>(0.25F));
    // The loader leaves filePath unset; only the caller fills it.
    EXPECT_TRUE(loaded.wav.filePath.empty());
}

// Each frame's two channels are averaged: (0.5 + -0.25) / 2 = 0.125 and (1 + 1) / 2 = 1. The third
// average is computed in float and then widened, so the expectation matches a float average's
// rounding.
TEST_F(WavLoaderTest, AStereoFileIsMixedDownToMono)
{
    const std::string path = writeWav("stereo.wav", 2, 44100, {0.5F, -0.25F, 1.0F, 1.0F, 0.1F, 0.2F});
    const Loaded loaded = load(path);
    EXPECT_EQ(loaded.out,
              "[WavLoader] Ouvert " + path
                  + ": 2 canaux, 3 frames, 44100 Hz\n[WavLoader] Conversion Stereo -> Mono...\n");
    EXPECT_EQ(loaded.wav.channels, 1U);
    EXPECT_EQ(loaded.wav.frameCount, 3U);
    EXPECT_EQ(loaded.wav.samples, (std::vector<double>{0.125, 1.0, static_cast<double>((0.1F + 0.2F) * 0.5F)}));
}

// Above two channels nothing is mixed: all eight values stay interleaved, and eight values over
// four channels make two frames.
TEST_F(WavLoaderTest, FourChannelsStayInterleaved)
{
    const std::vector<float> frames{0.1F, 0.2F, 0.3F, 0.4F, -0.1F, -0.2F, -0.3F, -0.4F};
    const Loaded loaded = load(writeWav("quad.wav", 4, 48000, frames));
    EXPECT_EQ(loaded.wav.channels, 4U);
    EXPECT_EQ(loaded.wav.frameCount, 2U);
    EXPECT_EQ(loaded.wav.samples, std::vector<double>(frames.begin(), frames.end()));
}

// Shorts are divided by 32768: 16384 gives 0.5, -32768 gives -1.0 and 0 stays 0.0.
TEST_F(WavLoaderTest, SixteenBitSamplesAreScaledToPlusMinusOne)
{
    const Loaded loaded = load(writePcm16("pcm16.wav", {16384, -32768, 0}));
    EXPECT_EQ(loaded.wav.samples, (std::vector<double>{0.5, -1.0, 0.0}));
}

// The open line is still printed with "0 frames", but the result equals the default.
TEST_F(WavLoaderTest, AFileWithoutFramesGivesNoSamples)
{
    const std::string path = writeWav("empty.wav", 1, 44100, {});
    const Loaded loaded = load(path);
    EXPECT_EQ(loaded.out, "[WavLoader] Ouvert " + path + ": 1 canaux, 0 frames, 44100 Hz\n");
    expectDefault(loaded.wav);
}

// A missing path, a text file and a valid AIFF file all get the same one stderr line, nothing on
// stdout, and the default result.
TEST_F(WavLoaderTest, FilesThatAreNotReadableWavFilesGiveTheDefault)
{
    const std::string missing = (folder / "missing.wav").string();
    const std::string text = (folder / "text.wav").string();
    std::ofstream(text) << "this is not a sound file at all, just some text to read";
    const std::string aiff = writeWav("sound.aiff", 1, 44100, {0.5F}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    for (const std::string& path : {missing, text, aiff}) {
        SCOPED_TRACE(path);
        const Loaded loaded = load(path);
        EXPECT_EQ(loaded.out, "");
        EXPECT_EQ(loaded.err, "[WavLoader] Impossible d'ouvrir : " + path + "\n");
        expectDefault(loaded.wav);
    }
}

// Opening a FIFO for reading blocks until a writer appears, so returnsWithoutAWriter reports
// whether the load came back with no writer ever opening it. The directory case takes the same
// refusal path.
TEST_F(WavLoaderTest, AFolderOrAFifoIsNotARegularFileAndNeverWaitedFor)
{
    const std::string directory = (folder / "folder.wav").string();
    const std::string fifo = (folder / "fifo.wav").string();
    std::filesystem::create_directory(directory);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {directory, fifo}) {
        SCOPED_TRACE(path);
        Loaded loaded;
        EXPECT_TRUE(TestSupport::returnsWithoutAWriter(path, [&] {
            loaded = load(path);
        }));
        EXPECT_EQ(loaded.out, "");
        EXPECT_EQ(loaded.err, "[WavLoader] Impossible d'ouvrir : " + path + ": not a regular file\n");
        expectDefault(loaded.wav);
    }
}

TEST_F(WavLoaderTest, AFileShorterThanItsHeaderNeverReadsPastTheBuffer)
{
    // 4000 floats at two channels are 2000 frames; cutting 4000 bytes removes the last 1000
    // frames' data while the header still claims them.
    std::vector<float> frames(4000, 0.5F);
    const std::string path = writeWav("cut.wav", 2, 44100, frames);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4000);
    const Loaded loaded = load(path);
    // Every sample is 0.5 where both channels were read, 0.0 where neither was, or 0.25 where a
    // 0.5 was averaged with a missing zero.
    EXPECT_EQ(loaded.wav.samples.size(), loaded.wav.frameCount);
    for (const double sample : loaded.wav.samples) {
        ASSERT_TRUE(sample == 0.5 || sample == 0.0 || sample == 0.25);
    }
}

// The limit counts frames, thirty seconds at the file's own rate: 240000 frames at 8000 Hz pass
// and 240001 are refused. An empty stdout on refusal shows the check happens before the open line
// is printed, that is before reading.
TEST_F(WavLoaderTest, ASampleLongerThanThirtySecondsIsRefusedBeforeItIsRead)
{
    struct Case {
        int rate;
        int channels;
        std::size_t frames;
        bool refused;
    };
    const Case cases[] = {
        {8000, 1, 30 * 8000, false},
        {8000, 1, 30 * 8000 + 1, true},
        {11025, 2, 30 * 11025 + 1, true},
        {44100, 1, 30 * 44100 + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.rate) + " Hz");
        // Every case overwrites the same file name. Unsigned 8-bit samples keep these long files
        // small.
        const std::string path = writeWav("long.wav", c.channels, c.rate,
                                          std::vector<float>(c.frames * static_cast<std::size_t>(c.channels), 0.5F),
                                          SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        const Loaded loaded = load(path);
        if (c.refused) {
            EXPECT_EQ(loaded.out, "");
            EXPECT_EQ(loaded.err, "[WavLoader] Impossible d'ouvrir : " + path + ": longer than 30 s\n");
            expectDefault(loaded.wav);
        } else {
            EXPECT_EQ(loaded.err, "");
            EXPECT_EQ(loaded.wav.samples.size(), c.frames);
        }
    }
}

// Each of kick, snare and hihat must be mono at 44100 Hz, between 1000 frames and one second long,
// peak above 0.5 without exceeding 1.0, and end within 0.01 of silence. QV_SOURCE_DIR is supplied
// to the build, and the captured open line is discarded.
TEST(WavLoaderShippedSamplesTest, TheDrumSamplesAreShortMonoSoundsAt44100Hz)
{
    for (const char* name : {"kick", "snare", "hihat"}) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStdout();
        const WavData wav = WavLoader::load(std::string(QV_SOURCE_DIR) + "/samples/" + name + ".wav");
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(wav.sampleRate, 44100U);
        EXPECT_EQ(wav.channels, 1U);
        EXPECT_GT(wav.frameCount, 1000U);
        EXPECT_LT(wav.frameCount, 44100U);
        ASSERT_EQ(wav.samples.size(), wav.frameCount);
        double peak = 0.0;
        for (const double sample : wav.samples) {
            peak = std::max(peak, std::fabs(sample));
        }
        EXPECT_GT(peak, 0.5);
        EXPECT_LE(peak, 1.0);
        EXPECT_LT(std::fabs(wav.samples.back()), 0.01) << "ends on silence";
    }
}

} // namespace
