/*
 * Turns a channel's instrument into the text lines the editing dialogs list: each line is an
 * index, a colon and the name the plug-in reports, passed through Cp1252ToUtf8.
 */
#include "tools/PluginLists.h"

#include <algorithm>

#include "common/Text.h"
#include "host/TVSTPlugIn.h"

namespace velmoran {

namespace {
// Only the program list is capped; the parameter list takes every parameter the plug-in reports.
constexpr int kMaxListedPrograms = 256;
}

TVSTPlugIn* LoadedInstrument(const Channel& channel) {
    // A plug-in that is present but not active counts as no instrument, as does one on a channel
    // of another kind.
    if (channel.kind != ChannelKind::Vsti || !channel.plugin || !channel.plugin->Active()) return nullptr;
    return channel.plugin;
}

std::string ParameterText(TVSTPlugIn& plugin, int index) {
    return std::to_string(index) + ": " + Cp1252ToUtf8(plugin.GetParamName(index));
}

std::string ProgramText(TVSTPlugIn& plugin, int index) {
    return std::to_string(index) + ": " + Cp1252ToUtf8(plugin.GetProgramNameIndexed(index));
}

std::vector<std::string> ParameterList(TVSTPlugIn& plugin) {
    std::vector<std::string> lines;
    for (int i = 0; i < plugin.numParams(); ++i) lines.push_back(ParameterText(plugin, i));
    return lines;
}

std::vector<std::string> ProgramList(TVSTPlugIn& plugin) {
    std::vector<std::string> lines;
    for (int i = 0; i < std::min(plugin.numPrograms(), kMaxListedPrograms); ++i) lines.push_back(ProgramText(plugin, i));
    return lines;
}

}  // namespace velmoran
