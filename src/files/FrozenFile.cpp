/*
 * Reads and writes the frozen-channel companion file. The writer emits the magic and the frozen
 * count, then each frozen channel's segment, channel and audio if the user agrees. The reader
 * parses every entry into memory and applies them to the song only after the whole file has
 * parsed, so a damaged file leaves the song as it was.
 */
#include "files/FrozenFile.h"

#include <cstdio>

#include "common/BinaryReader.h"
#include "common/BinaryWriter.h"
#include "common/SafeFile.h"

namespace velmoran {

std::string FrozenFilePath(const std::string& songPath) {
    return ReplaceExtension(songPath, frozen_file::kExtension);
}

bool WriteFrozenStream(const Song& song, std::FILE* file, Prompts& prompts) {
    const int count = song.CountFrozenChannels();
    BinaryWriter out(file);
    out.Bytes(frozen_file::kMagic, 8);
    out.I32(count);
    // The count is written even when the user declines, and the file then ends right after it;
    // ReadFrozenStream reads that as a file saved without audio.
    if (count > 0 && prompts.AskYesNo(frozen_file::kAskSave) == Answer::Yes) {
        for (int i = 0; i < song.SegmentCount(); ++i)
            for (int c = 0; c < limits::kChannels; ++c) {
                const Channel& channel = song.At(i).channels[c];
                if (!channel.frozen) continue;
                out.I32(i);
                out.I32(c);
                // Entries come out segment by segment, and by channel within a segment, each
                // followed by its value count and its samples.
                out.I32(static_cast<std::int32_t>(channel.frozenAudio.size()));
                out.Bytes(channel.frozenAudio.data(), channel.frozenAudio.size() * sizeof(float));
            }
    }
    return out.Flush();
}

std::vector<FrozenEntry> ReadFrozenStream(BinaryReader& in) {
    in.SetSection("frozen channels");
    const std::int32_t count = in.I32();
    if (count < 0) in.Fail("the frozen channel count is negative");
    std::vector<FrozenEntry> entries;
    if (in.AtEnd()) return entries;  // saved without the audio
    for (int i = 0; i < count; ++i) {
        in.SetSection("frozen channel entry " + std::to_string(i + 1) + " of " + std::to_string(count));
        FrozenEntry e;
        e.segment = in.I32();
        e.channel = in.I32();
        if (e.segment < 0 || e.segment >= limits::kSegments)
            in.Fail("it names segment " + std::to_string(e.segment) + ", outside 0.." +
                    std::to_string(limits::kSegments - 1));
        if (e.channel < 0 || e.channel >= limits::kChannels)
            in.Fail("it names channel " + std::to_string(e.channel) + ", outside 0.." +
                    std::to_string(limits::kChannels - 1));
        const std::int32_t values = in.I32();
        if (values < 0) in.Fail("its value count is negative");
        // The remaining size is checked before the resize, so a damaged count cannot allocate
        // memory the file cannot fill. The product is taken in 64 bits, so even 2147483647 values
        // (8589934588 bytes) does not overflow.
        in.Require(static_cast<std::uint64_t>(values) * 4, "the frozen audio");
        e.audio.resize(static_cast<std::size_t>(values));
        in.Bytes(e.audio.data(), e.audio.size() * sizeof(float));
        entries.push_back(std::move(e));
    }
    return entries;
}

// Returns 0 without a message when there is no companion file or it cannot be opened.
int ReadFrozenFile(Song& song, const std::string& songPath, Prompts& prompts, bool silent) {
    const std::string path = FrozenFilePath(songPath);
    if (!FileExists(path)) return 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    BinaryReader in(file, FileSizeOf(file));
    std::vector<FrozenEntry> entries;
    try {
        in.Skip(8);  // "FROZEN10"; not compared
        entries = ReadFrozenStream(in);
    } catch (const FileFormatError& error) {
        // The file is closed on both the failure path and the success path before any entry
        // touches the song.
        std::fclose(file);
        const std::string text = std::string("The frozen channels of this track could not be read. ") +
                                 error.what() + " The track was opened without frozen channels.";
        if (silent) prompts.Log(text);
        else prompts.ShowMessage(text);
        return 0;
    }
    std::fclose(file);
    int applied = 0;
    for (FrozenEntry& e : entries) {
        if (!song.HasSegment(e.segment)) continue;  // the segment no longer exists
        Channel& c = song.At(e.segment).channels[e.channel];
        // The audio is moved out of the entry. An entry repeated for the same channel replaces the
        // earlier one's audio but is counted again.
        c.frozenAudio = std::move(e.audio);
        c.frozen = true;
        ++applied;
    }
    return applied;
}

}  // namespace velmoran
