#pragma once

// A free-running note generator: every "tint" milliseconds of wall-clock time
// it ends the note it played last and starts the next note of "noteseq", as
// note events on its one output. It follows neither the transport nor the
// block clock: the time is read from its clock each time it is processed, and
// at most one step is taken per processing (late steps are not made up).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/module/BaseModule.hpp"
#include "engine/module/Param.hpp"
#include "engine/module/Parameters.hpp"
#include "engine/util/SteadyClock.hpp"

namespace Engine::Module {

class ArpegiatorModule : public BaseModule, public Parameters {
public:
    explicit ArpegiatorModule(std::string moduleName);

    IModule* clone() const override { return new ArpegiatorModule(*this); }
    void process(AudioContext& context) override;
    // "get_module_info", then "set_param".
    void subscribe() override;
    void accept(IVisitor& visitor) override;

    // The steady clock unless replaced; copies keep the clock they were made with.
    void setClock(Util::Clock newClock) { clock = std::move(newClock); }

private:
    void onGetModuleInfo(const nlohmann::json& data);
    void onSetParam(const nlohmann::json& data);

    void sendNote(int eventType, int note);

    std::shared_ptr<Param<float>> timeInterval; // milliseconds between steps
    std::shared_ptr<Param<std::vector<int>>> noteSequence; // MIDI notes, played in turn
    int lastNote = -1; // -1 until a note has started
    size_t stepIndex = 0; // steps taken
    int64_t lastStepTime = 0; // clock nanoseconds of the last step; 0 until first processed
    Util::Clock clock = Util::steadyClockNanoseconds;
};

} // namespace Engine::Module
