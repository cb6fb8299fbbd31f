/*
 * Sums a fixed number of audio inputs into one output, each input scaled by its own level
 * parameter. Connections take ports through getNextFreeInput, which hands out the lowest released
 * index first and otherwise the next port never used; releaseInput empties a port and puts its
 * index back. Each pass collects the blocks that arrived, together with their clamped current
 * levels and the levels applied in the previous pass, and hands them to the additive mix. Levels
 * are read and set through messages that name them by position.
 */
#include "engine/module/MixModule.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/EventDispatcher.hpp"
#include "common/MessageReaders.hpp"
#include "engine/IVisitor.hpp"
#include "engine/core/AditiveMix.hpp"
#include "engine/module/ModuleMessages.hpp"
#include "engine/module/ModuleRegistrar.hpp"
#include "engine/module/ModuleType.hpp"
#include "engine/signal/AudioSignal.hpp"
#include "engine/signal/SignalType.hpp"

namespace Engine::Module {

namespace {

// Index 2 gives "input2level".
std::string levelKey(size_t index)
{
    return "input" + std::to_string(index) + "level";
}

// A mixer reports an empty parameter object.
nlohmann::json exportParameters(const IModule&)
{
    return nlohmann::json::object();
}

constexpr ModuleType kType{"mix", exportParameters};

} // namespace

MixModule::MixModule(std::string moduleName, size_t inputCount)
    : inputCount(inputCount)
    , nextInputIndex(0)
    , mixStrategy(std::make_shared<Core::AditiveMix>(MixModule::kInputGain))
{
    name = std::move(moduleName);
    createPorts();
}

void MixModule::createPorts()
{
    outputs.push_back(std::make_shared<Port::OutputPort>("out", Signal::SignalType::Audio));
    for (size_t i = 0; i < inputCount; ++i) {
        inputs.push_back(std::make_shared<Port::InputPort>("in" + std::to_string(i), Signal::SignalType::Audio));
        // Every level starts at 0.5.
        auto level = std::make_shared<Param<double>>(levelKey(i), 0.5);
        params.push_back(level);
        levels.push_back(std::move(level));
        // NaN marks an input that has no level applied yet.
        appliedLevels.push_back(std::numeric_limits<double>::quiet_NaN());
    }
    received.reserve(inputs.size());
    receivedLevels.reserve(inputs.size());
    receivedPreviousLevels.reserve(inputs.size());
}

std::shared_ptr<Port::InputPort> MixModule::getNextFreeInput()
{
    if (!releasedInputs.empty()) {
        // Released indices are reused lowest first: with {3, 1} released, index 1 comes back.
        const auto lowest = std::min_element(releasedInputs.begin(), releasedInputs.end());
        const size_t index = *lowest;
        releasedInputs.erase(lowest);
        return inputs[index];
    }
    // An empty pointer means every input is connected.
    if (nextInputIndex >= inputs.size()) {
        return nullptr;
    }
    return inputs[nextInputIndex++];
}

bool MixModule::hasFreeInput() const
{
    return !releasedInputs.empty() || nextInputIndex < inputs.size();
}

void MixModule::releaseInput(const std::shared_ptr<Port::InputPort>& input)
{
    // Only ports already handed out are searched. A null port, a port not found there, or one that
    // is already released is ignored, so the same index cannot be listed twice.
    const auto found = std::find(inputs.begin(), inputs.begin() + static_cast<std::ptrdiff_t>(nextInputIndex), input);
    const auto index = static_cast<size_t>(found - inputs.begin());
    if (!input || index >= nextInputIndex
        || std::find(releasedInputs.begin(), releasedInputs.end(), index) != releasedInputs.end()) {
        return;
    }
    // Signals still queued are discarded, so the next connection does not mix stale blocks.
    while (input->receive()) {
    }
    releasedInputs.push_back(index);
}

void MixModule::process(AudioContext&)
{
    for (size_t i = 0; i < inputs.size(); ++i) {
        auto block = std::dynamic_pointer_cast<Signal::AudioSignal>(inputs[i]->receive());
        // The level is clamped to 0..1: 1.5 gives 1.
        const double level = std::clamp(levels[i]->value, 0.0, 1.0);
        if (block) {
            received.push_back(std::move(block));
            receivedLevels.push_back(level);
            // After start-up or a gap the previous level is the current one, so no NaN reaches the
            // mix.
            receivedPreviousLevels.push_back(std::isnan(appliedLevels[i]) ? level : appliedLevels[i]);
            appliedLevels[i] = level;
        } else {
            // An input that sent nothing forgets its level, and its next block starts from that
            // block's own level.
            appliedLevels[i] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    // When no input sent a block, nothing is sent this pass.
    if (received.empty()) {
        return;
    }
    // The output takes the first received block's length.
    mixStrategy->mixInto(received, receivedLevels.data(), receivedPreviousLevels.data(),
                         outputBlocks.take(received.front()->getSampleCount()));
    // Let go of the inputs' blocks, so that their senders can write them again.
    received.clear();
    receivedLevels.clear();
    receivedPreviousLevels.clear();
    outputs[0]->send(outputBlocks.taken());
}

void MixModule::subscribe()
{
    subscribeWhileAlive("get_module_info", &MixModule::onGetModuleInfo);
    subscribeWhileAlive("set_param", &MixModule::onSetParam);
}

void MixModule::accept(IVisitor& visitor)
{
    visitor.visit(*this, kType);
}

void MixModule::onGetModuleInfo(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    nlohmann::json parameters = nlohmann::json::object();
    for (size_t i = 0; i < levels.size(); ++i) {
        parameters[levelKey(i)] = levels[i]->value;
    }
    nlohmann::json reply = moduleInfoReply(getName(), std::move(parameters));
    // The reply also reports how many inputs there are.
    reply["input_count"] = static_cast<std::uint64_t>(inputCount);
    dispatcher->send(std::move(reply));
}

void MixModule::onSetParam(const nlohmann::json& data)
{
    if (!isAddressedTo(data, getName())) {
        return;
    }
    // The key names a level by its position, whatever the level's own name is.
    forEachMember(data, "parameters", [this](const std::string& key, const nlohmann::json& value) {
        for (size_t i = 0; i < levels.size(); ++i) {
            if (levelKey(i) == key) {
                // Keys that match no position are ignored.
                levels[i]->value = Common::readDouble(value);
                break;
            }
        }
    });
}

namespace {
const ModuleRegistrar registrar(kType, createModule<MixModule>);
} // namespace

} // namespace Engine::Module
