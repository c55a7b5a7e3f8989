// Writes the fuzz targets' seed corpus: valid song files of each version, valid
// frozen-channel files, wave files and MIDI files, made by the program's own writers.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/FrozenFile.h"
#include "files/SongFile.h"
#include "files/MidiFile.h"
#include "files/WaveWriter.h"
#include "support/SongFixtures.h"
#include "support/WaveBuilder.h"

namespace {

// Writes the bytes of `from` that come before the last occurrence of `beforeTag` into `to`. If the
// tag is absent, `rfind` gives `npos` and `substr(0, npos)` copies the whole file.
void Cut(const std::string& from, const std::string& to, const std::string& beforeTag) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.rfind(beforeTag));
}

// Answers every yes/no question with Yes, so no save made here stops to wait on a user.
class YesPrompts : public velmoran::Prompts {
    velmoran::Answer AskYesNo(std::string_view) override { return velmoran::Answer::Yes; }
};

}  // namespace

// Takes one argument, the corpus directory. Returns 2 on a wrong argument count, 1 as soon as any
// writer fails, and 0 after all seeds are written.
int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "song");
    std::filesystem::create_directories(dir / "frozen");
    YesPrompts yes;
    velmoran::SongFileOptions options;
    // `yes` lives until `main` returns, so the pointer stays valid for every `SaveSong` call
    // below.
    options.prompts = &yes;

    // A default-constructed song gives the seed for an untouched song.
    velmoran::Song fresh;
    const std::string newSong = (dir / "song" / "new.velm").string();
    if (!velmoran::SaveSong(fresh, newSong, options)) return 1;

    velmoran::Song rich;
    velmoran::test::FillRichSong(rich, 2, 64);
    // Freezing one channel with four samples makes the save also write a `.frozen` file beside the
    // song, which is moved into the frozen corpus below.
    rich.At(1).channels[4].frozen = true;
    rich.At(1).channels[4].frozenAudio = {0.5f, -0.5f, 0.25f, 0.0f};
    const std::string richSong = (dir / "song" / "rich.velm").string();
    if (!velmoran::SaveSong(rich, richSong, options)) return 1;
    // Each cut keeps only what lies before the named tag in the rich song's bytes, so the three
    // seeds end at different points of one file.
    Cut(richSong, (dir / "song" / "v10.velm").string(), "VELM15");
    Cut(richSong, (dir / "song" / "v15.velm").string(), "VELM16");
    Cut(richSong, (dir / "song" / "v16.velm").string(), "VELM17");

    // The saves wrote their frozen-channel files next to the songs; they are moved so each fuzz
    // target's folder holds only its own kind of file.
    std::filesystem::rename(dir / "song" / "rich.frozen", dir / "frozen" / "rich.frozen");
    std::filesystem::rename(dir / "song" / "new.frozen", dir / "frozen" / "new.frozen");
    // Removes any frozen files under these names, so the song folder holds only song seeds;
    // `remove` returns false for a file that is absent.
    for (const char* name : {"v10.frozen", "v15.frozen", "v16.frozen"})
        std::filesystem::remove(dir / "song" / name);

    // Wave files: a render, and a 24-bit file with loop points and chunks to skip.
    std::filesystem::create_directories(dir / "wave");
    // The writer's calls go in this order: the header, then the sample blocks, then `PatchHeader`,
    // then `Close`. `Close` failing ends the run with 1.
    velmoran::WaveWriter render((dir / "wave" / "render.wav").string());
    render.WriteHeader(44100);
    // Eight values passed with a count of 4. They include both 16-bit extremes, -32768 and 32767,
    // along with small values around zero.
    const std::int16_t frames[8] = {0, -32768, 32767, 1, -1, 100, -100, 0};
    render.AppendBlock(frames, 4);
    render.PatchHeader();
    if (!render.Close()) return 1;
    namespace w = velmoran::test;
    // Built by hand rather than with the writer, so the seed carries a `smpl` chunk with loop
    // points and the `LIST` and `cue ` chunks the reader has to step over before `data`.
    const w::Bytes looped = w::Riff({w::Chunk("fmt ", w::Fmt(1, 2, 48000, 6, 24)), w::Chunk("LIST", w::Bytes(5, 'x')),
                                     w::Chunk("smpl", w::Smpl({{0, 1, 3, 0}, {1, 0, 2, 4}}, 2)),
                                     w::Chunk("cue ", w::Bytes(4)), w::Chunk("data", w::Bytes(30, 0x40))});
    std::ofstream((dir / "wave" / "looped.wav").string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(looped.data()), static_cast<std::streamsize>(looped.size()));

    // MIDI files: the rich song's export, in 4/4 and in 3/4.
    std::filesystem::create_directories(dir / "midi");
    // The export depends on `stepsPerMeasure`. The songs were saved before this loop, so changing
    // the field here alters only the MIDI files. An empty result counts as a failure.
    for (const int steps : {32, 24}) {
        rich.stepsPerMeasure = steps;
        const auto midi = velmoran::BuildMidiFile(rich);
        if (midi.empty()) return 1;
        std::ofstream((dir / "midi" / ("rich" + std::to_string(steps) + ".mid")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
    }
    return 0;
}
