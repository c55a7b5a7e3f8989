#pragma once
// The song as its files hold it, in memory: what an edit undone or redone is compared by.

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "common/BinaryWriter.h"
#include "files/FrozenFile.h"
#include "files/SongFile.h"
#include "files/SongPlugins.h"

namespace velmoran::test {

// The song file's bytes. With `plugins`, the plug-ins' states are taken first, as a save
// does; with `frozenPrompts`, the frozen-channel file's bytes follow.
inline std::vector<unsigned char> SongFileBytes(Song& song, PluginLoader* plugins = nullptr,
                                                Prompts* frozenPrompts = nullptr) {
    if (plugins) CaptureChannelStates(song, *plugins);
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&data, &size);
    {
        BinaryWriter out(memory);
        WriteSongStream(song, out);
        out.Flush();
    }
    if (frozenPrompts) EXPECT_TRUE(WriteFrozenStream(song, memory, *frozenPrompts));
    std::fclose(memory);
    std::vector<unsigned char> bytes(data, data + size);
    std::free(data);
    return bytes;
}

}  // namespace velmoran::test
