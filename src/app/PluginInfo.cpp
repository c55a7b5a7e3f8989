/*
 * Builds one JSON object describing a loaded plug-in with JsonWriter. It queries the plug-in for
 * identity strings, counts, and program and parameter names. It adds the option flags the plug-in
 * reports, the verdicts of the instrument and effect loading rules, and the opcodes that faulted
 * while it was opened. The text ends with a newline.
 */
#include "app/PluginInfo.h"

#include "common/JsonWriter.h"
#include "host/PluginLoader.h"

namespace velmoran {
namespace {

// Indexed by TEffOption value, so the order has to follow that enumeration's first ten values.
constexpr const char* kOptionNames[] = {"eoHasEditor", "eoHasClip",  "eoHasVu",         "eoCanMono",
                                        "eoCanReplacing", "eoProgramChunks", "eoIsSynth", "eoNoSoundInStop",
                                        "eoExtIsAsync", "eoExtHasBuffer"};

// An empty refusal means accepted: ok is true and message is the empty string.
void Verdict(JsonWriter& j, const char* key, const std::string& refusal) {
    j.Key(key).BeginObject();
    j.Key("ok").Bool(refusal.empty());
    j.Key("message").Str(refusal);
    j.EndObject();
}

}  // namespace

std::string PluginInfoToJson(TVSTPlugIn& plugin) {
    JsonWriter j;
    j.BeginObject();
    j.Key("uid").Str(plugin.uID());
    j.Key("name").Str(plugin.GetEffectName());
    j.Key("vendor").Str(plugin.VendorString());
    j.Key("product").Str(plugin.ProductString());
    j.Key("vstVersion").Int(plugin.PluginVSTVersion());
    j.Key("inputs").Int(plugin.numInputs());
    j.Key("outputs").Int(plugin.numOutputs());
    j.Key("programCount").Int(plugin.numPrograms());
    j.Key("programs").BeginArray();
    for (int i = 0; i < plugin.numPrograms(); ++i) j.Str(plugin.GetProgramNameIndexed(i));
    j.EndArray();
    j.Key("parameterCount").Int(plugin.numParams());
    j.Key("parameters").BeginArray();
    for (int i = 0; i < plugin.numParams(); ++i) j.Str(plugin.GetParamName(i));
    j.EndArray();
    j.Key("flags").BeginArray();
    // Tests option values 0 to 9, one for each name in kOptionNames.
    for (int option = 0; option < 10; ++option)
        if (plugin.Has(static_cast<TEffOption>(option))) j.Str(kOptionNames[option]);
    j.EndArray();
    Verdict(j, "instrument", InstrumentRefusal(plugin));
    Verdict(j, "effect", EffectRefusal(plugin));
    j.Key("faults").BeginArray();
    for (const std::int32_t opcode : plugin.OpeningFaults()) j.Str(vst::OpcodeName(opcode));
    j.EndArray();
    j.EndObject();
    return j.text + "\n";
}

}  // namespace velmoran
