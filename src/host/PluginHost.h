#pragma once
// What the song's file passes need from the plug-in host: load a library as instrument or
// effect, ask a loaded plug-in for its identity and state, hand state back, close it.
// The plug-in host of the program implements it; TVSTPlugIn is its loaded plug-in.

#include <cstdint>
#include <string>
#include <vector>

#include "song/Song.h"

namespace velmoran {

enum class PluginRole { Instrument, Effect };

class PluginHost {
public:
    virtual ~PluginHost() = default;

    // Loads `path` for `role`; nullptr when the library cannot be loaded or is refused
    // (the reason goes to `error`).
    virtual TVSTPlugIn* Load(const std::string& path, PluginRole role, std::string& error) = 0;
    // Closes and frees one plug-in; every plug-in when `plugin` is nullptr.
    virtual void Close(TVSTPlugIn* plugin) = 0;

    virtual PluginId UniqueId(const TVSTPlugIn& plugin) const = 0;
    virtual bool CanReplace(const TVSTPlugIn& plugin) const = 0;
    virtual int ProgramCount(const TVSTPlugIn& plugin) const = 0;
    virtual int Program(TVSTPlugIn& plugin) = 0;
    virtual void SetProgram(TVSTPlugIn& plugin, int program) = 0;
    virtual int ParameterCount(const TVSTPlugIn& plugin) const = 0;
    virtual float Parameter(TVSTPlugIn& plugin, int index) = 0;
    virtual void SetParameter(TVSTPlugIn& plugin, int index, float value) = 0;
    // True when the plug-in keeps its state in chunks (program chunks flag).
    virtual bool KeepsChunks(const TVSTPlugIn& plugin) const = 0;
    virtual std::vector<std::uint8_t> ProgramChunk(TVSTPlugIn& plugin) = 0;
    virtual void SetProgramChunk(TVSTPlugIn& plugin, const std::vector<std::uint8_t>& chunk) = 0;
};

// The host while no plug-in format can be loaded: every library is refused, so songs keep
// their stored plug-in references but get no instances.
class NoPluginHost final : public PluginHost {
public:
    TVSTPlugIn* Load(const std::string&, PluginRole, std::string& error) override {
        error = "VST plug-ins cannot be loaded by this build";
        return nullptr;
    }
    void Close(TVSTPlugIn*) override {}
    PluginId UniqueId(const TVSTPlugIn&) const override { return kNoPluginId; }
    bool CanReplace(const TVSTPlugIn&) const override { return false; }
    int ProgramCount(const TVSTPlugIn&) const override { return 0; }
    int Program(TVSTPlugIn&) override { return 0; }
    void SetProgram(TVSTPlugIn&, int) override {}
    int ParameterCount(const TVSTPlugIn&) const override { return 0; }
    float Parameter(TVSTPlugIn&, int) override { return 0.0f; }
    void SetParameter(TVSTPlugIn&, int, float) override {}
    bool KeepsChunks(const TVSTPlugIn&) const override { return false; }
    std::vector<std::uint8_t> ProgramChunk(TVSTPlugIn&) override { return {}; }
    void SetProgramChunk(TVSTPlugIn&, const std::vector<std::uint8_t>&) override {}
};

}  // namespace velmoran
