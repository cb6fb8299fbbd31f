#pragma once

namespace Engine::Module {
class StepSequencerModule;
class SamplerModule;
class PolyrhythmicSequencerModule;
class OscillatorModule;
class MixModule;
class InstrumentAudioOutModule;
class Instrument;
class FilterModule;
class EnvelopeModule;
class AudioOutModule;
class ArpegiatorModule;
class ADSRModule;
} // namespace Engine::Module

namespace Engine {

// Reaches each exported module class. The debug, event-emitter, polyrhythm
// and module-group classes accept visitors without calling them.
class IVisitor {
public:
    virtual ~IVisitor() = default;

    virtual void visit(Module::StepSequencerModule& module) = 0;
    virtual void visit(Module::SamplerModule& module) = 0;
    virtual void visit(Module::PolyrhythmicSequencerModule& module) = 0;
    virtual void visit(Module::OscillatorModule& module) = 0;
    virtual void visit(Module::MixModule& module) = 0;
    virtual void visit(Module::InstrumentAudioOutModule& module) = 0;
    virtual void visit(Module::Instrument& module) = 0;
    virtual void visit(Module::FilterModule& module) = 0;
    virtual void visit(Module::EnvelopeModule& module) = 0;
    virtual void visit(Module::AudioOutModule& module) = 0;
    virtual void visit(Module::ArpegiatorModule& module) = 0;
    virtual void visit(Module::ADSRModule& module) = 0;
};

} // namespace Engine
