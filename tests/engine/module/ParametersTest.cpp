/*
 * Tests parameter lookup in Parameters and value access through Param<T>, using a small subclass
 * that fills `params` with five entries, two of them sharing a name. It also checks the
 * name-to-enum lookups for waveforms and filter types, with their stored codes, and that deleting
 * through a Parameters pointer runs the derived destructor.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/module/FilterType.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/module/WaveformType.hpp"

namespace {

using Engine::Module::Param;
using Engine::Module::ParamBase;
using Engine::Module::Parameters;
using Engine::Module::WaveformType;

class ParameterList : public Parameters {
public:
    ParameterList()
    {
        params.push_back(std::make_shared<Param<double>>("cutoff", 1000.0));
        // Constructed from the int 2 but stored as a float; lookups must cast to Param<float>.
        params.push_back(std::make_shared<Param<float>>("tint", 2)); // made from an int
        params.push_back(std::make_shared<Param<WaveformType>>("waveform", WaveformType::Sawtooth));
        params.push_back(std::make_shared<Param<std::vector<int>>>("noteseq", std::vector<int>{60, 64}));
        // Comes second, so lookup by "cutoff" never returns it.
        params.push_back(std::make_shared<Param<int>>("cutoff", 5)); // shadowed by the first
    }

    // A member that owns heap memory and is freed only by the derived destructor, giving the
    // deletion test something to catch.
    std::vector<double> runState = std::vector<double>(64, 0.0);
};

TEST(ParametersTest, LookupIsByExactNameFirstMatchWinning)
{
    const ParameterList list;
    const auto cutoff = list.getParam("cutoff");
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->getName(), "cutoff");
    EXPECT_NE(std::dynamic_pointer_cast<Param<double>>(cutoff), nullptr);
    // A repeated lookup returns the same shared object, not a copy.
    EXPECT_EQ(list.getParam("cutoff"), cutoff);

    for (const char* missing : {"", "Cutoff", "cut", "cutoff "}) {
        EXPECT_EQ(list.getParam(missing), nullptr) << missing;
    }
    // A seven-character name with an embedded NUL is a different name, so comparison uses the full
    // std::string length.
    EXPECT_EQ(list.getParam(std::string("cutoff\0", 7)), nullptr);
}

TEST(ParametersTest, ValuesAreReachedByCastingToTheirType)
{
    const ParameterList list;
    EXPECT_EQ(std::dynamic_pointer_cast<Param<float>>(list.getParam("tint"))->value, 2.0f);
    // A cast to the wrong T yields null rather than a converted value.
    EXPECT_EQ(std::dynamic_pointer_cast<Param<double>>(list.getParam("tint")), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<Param<int>>(list.getParam("waveform")), nullptr);

    auto waveform = std::dynamic_pointer_cast<Param<WaveformType>>(list.getParam("waveform"));
    ASSERT_NE(waveform, nullptr);
    // Writing through the cast pointer changes the stored value, which the next lookup sees.
    waveform->value = WaveformType::Noise;
    EXPECT_EQ(std::dynamic_pointer_cast<Param<WaveformType>>(list.getParam("waveform"))->value, WaveformType::Noise);
    EXPECT_EQ(std::dynamic_pointer_cast<Param<std::vector<int>>>(list.getParam("noteseq"))->value,
              (std::vector<int>{60, 64}));
}

TEST(ParametersTest, EnumerationsKeepTheirNamesAndStoredCodes)
{
    const std::map<std::string, int> waveforms{
        {"sine", 0}, {"square", 1}, {"triangle", 2}, {"sawtooth", 3}, {"noise", 4}};
    for (const auto& [name, code] : waveforms) {
        const auto type = Engine::Module::waveformNamed(name);
        ASSERT_TRUE(type.has_value()) << name;
        EXPECT_EQ(static_cast<int>(*type), code) << name;
    }
    const std::map<std::string, int> filterTypes{{"lowpass", 0}, {"highpass", 1}, {"bandpass", 2}};
    for (const auto& [name, code] : filterTypes) {
        const auto type = Engine::Module::filterTypeNamed(name);
        ASSERT_TRUE(type.has_value()) << name;
        EXPECT_EQ(static_cast<int>(*type), code) << name;
    }
    // Lookups are exact: empty, capitalised, shortened and space-padded names all yield no value.
    for (const char* unknown : {"", "Sine", "saw", "lowpass "}) {
        EXPECT_FALSE(Engine::Module::waveformNamed(unknown).has_value()) << unknown;
        EXPECT_FALSE(Engine::Module::filterTypeNamed(unknown).has_value()) << unknown;
    }
}

TEST(ParametersTest, DeletingThroughTheBaseDestroysTheWholeObject)
{
    // With a non-virtual destructor AddressSanitizer reports a new-delete
    // type mismatch here.
    std::unique_ptr<Parameters> list = std::make_unique<ParameterList>();
    // Destroys the object through the base pointer; the test passes if nothing is reported.
    list.reset();
    SUCCEED();
}

} // namespace
