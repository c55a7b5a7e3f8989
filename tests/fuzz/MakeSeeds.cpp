// Writes the fuzz targets' seed corpus: valid song files of each version and valid
// frozen-channel files, made by the program's own writer.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/FrozenFile.h"
#include "files/SongFile.h"
#include "support/SongFixtures.h"

namespace {

void Cut(const std::string& from, const std::string& to, const std::string& beforeTag) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.rfind(beforeTag));
}

class YesPrompts : public velmoran::Prompts {
    velmoran::Answer AskYesNo(std::string_view) override { return velmoran::Answer::Yes; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir / "song");
    std::filesystem::create_directories(dir / "frozen");
    YesPrompts yes;
    velmoran::SongFileOptions options;
    options.prompts = &yes;

    velmoran::Song fresh;
    const std::string newSong = (dir / "song" / "new.velm").string();
    if (!velmoran::SaveSong(fresh, newSong, options)) return 1;

    velmoran::Song rich;
    velmoran::test::FillRichSong(rich, 2, 64);
    rich.At(1).channels[4].frozen = true;
    rich.At(1).channels[4].frozenAudio = {0.5f, -0.5f, 0.25f, 0.0f};
    const std::string richSong = (dir / "song" / "rich.velm").string();
    if (!velmoran::SaveSong(rich, richSong, options)) return 1;
    Cut(richSong, (dir / "song" / "v10.velm").string(), "VELM15");
    Cut(richSong, (dir / "song" / "v15.velm").string(), "VELM16");
    Cut(richSong, (dir / "song" / "v16.velm").string(), "VELM17");

    std::filesystem::rename(dir / "song" / "rich.frozen", dir / "frozen" / "rich.frozen");
    std::filesystem::rename(dir / "song" / "new.frozen", dir / "frozen" / "new.frozen");
    for (const char* name : {"v10.frozen", "v15.frozen", "v16.frozen"})
        std::filesystem::remove(dir / "song" / name);
    return 0;
}
