// The render writer and the RIFF reader: sox-made files of every supported width read
// back against the signal, exact conversions at the ends of each range, damaged files
// each rejected with its numbered error, and the writer's files read by sox and by us.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "files/WaveReader.h"
#include "files/WaveWriter.h"
#include "support/RunCommand.h"
#include "support/TempDir.h"
#include "support/WaveBuilder.h"

namespace velmoran {
namespace {

using test::TempDir;
using test::Bytes;
using test::Chunk;
using test::Fmt;
using test::Pcm16;
using test::Put16;
using test::Riff;

// `-D` turns off sox's dithering, so the written integers follow the signal directly. Only the
// exit status is checked; stdout is returned.
std::string Sox(const TempDir& dir, const std::string& args) {
    const auto run = test::RunCommand("sox -D " + args, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Reads raw doubles in host byte order; any trailing bytes short of a full 8 are dropped by the
// division.
std::vector<double> ReadDoubles(const std::string& path) {
    const Bytes raw = test::ReadBytes(path);
    std::vector<double> values(raw.size() / 8);
    std::memcpy(values.data(), raw.data(), values.size() * 8);
    return values;
}

// ---- reading sox's files

struct SoxCase {
    const char* name;
    const char* format;  // sox output options
    int channels;
    int bits;
    // One and a half steps of the width: sox scales positive values by 2^(bits-1), this
    // reader by 2^(bits-1) - 1 (so that the largest value is 1.0).
    double tolerance;
};

class WaveReaderSoxTest : public testing::TestWithParam<SoxCase> {};

// The same synth command is written twice: as raw doubles for reference and as a WAV in the tested
// format. 0.1 s at 48000 Hz gives 4800 frames per channel.
TEST_P(WaveReaderSoxTest, ReadsTheSignalSoxWrote) {
    const SoxCase& c = GetParam();
    TempDir dir;
    // Two tones, so that a swapped or shifted channel shows.
    const std::string synth = " synth 0.1 sine 440 sine 660 vol 0.9";
    const std::string channels = " -c " + std::to_string(c.channels);
    Sox(dir, "-n -r 48000" + channels + " -t f64 " + dir.File("ref.raw") + synth);
    Sox(dir, "-n -r 48000" + channels + " " + c.format + " " + dir.File("in.wav") + synth);

    const WaveAudio audio = ReadWaveFile(dir.File("in.wav"));
    const std::vector<double> expected = ReadDoubles(dir.File("ref.raw"));
    EXPECT_EQ(audio.SampleRate(), 48000);
    EXPECT_EQ(audio.Channels(), c.channels);
    EXPECT_EQ(audio.format.bitsPerSample, c.bits);
    ASSERT_EQ(audio.ValueCount(), 4800 * c.channels);
    ASSERT_EQ(expected.size(), audio.values.size());
    double worst = 0.0;
    // `worst` is the largest absolute difference over all values, compared against one tolerance
    // per width.
    for (std::size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::abs(audio.values[i] - expected[i]));
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, WaveReaderSoxTest,
    testing::Values(SoxCase{"U8Mono", "-b 8 -e unsigned-integer", 1, 8, 3.0 / 255},
                    SoxCase{"I16Stereo", "-b 16", 2, 16, 1.5 / 32767},
                    SoxCase{"I24Mono", "-b 24", 1, 24, 2.0 / 8388607},
                    SoxCase{"I24StereoPlainHeader", "-b 24 -t wavpcm", 2, 24, 2.0 / 8388607},
                    SoxCase{"I32Stereo", "-b 32 -e signed-integer", 2, 32, 1e-6},
                    SoxCase{"I32MonoPlainHeader", "-b 32 -e signed-integer -t wavpcm", 1, 32, 1e-6},
                    SoxCase{"F32Mono", "-b 32 -e floating-point", 1, 32, 1e-7},
                    SoxCase{"F32Stereo", "-b 32 -e floating-point", 2, 32, 1e-7}),
    [](const testing::TestParamInfo<SoxCase>& p) { return std::string(p.param.name); });

// ---- exact conversions at the ends of each range

struct ExactCase {
    const char* name;
    // `tag` is the RIFF format tag: 1 for integer PCM, 3 for IEEE float. `container` is passed as
    // the block align of the mono file, that is, bytes per value.
    std::uint16_t tag;
    std::uint16_t bits;
    std::uint16_t container;
    Bytes data;
    std::vector<float> expected;
};

class WaveReaderExactTest : public testing::TestWithParam<ExactCase> {};

// Each case is a mono file built from raw bytes; the converted floats must match the expected
// values exactly, not within a tolerance.
TEST_P(WaveReaderExactTest, ConvertsRangeEndsExactly) {
    const ExactCase& c = GetParam();
    TempDir dir;
    test::WriteBytes(dir.File("x.wav"), Riff({Chunk("fmt ", Fmt(c.tag, 1, 44100, c.container, c.bits)), Chunk("data", c.data)}));
    EXPECT_EQ(ReadWaveFile(dir.File("x.wav")).values, c.expected);
}

// Copies the floats' bytes in host order, which matches the little-endian layout of a RIFF file on
// a little-endian host.
Bytes Floats(std::vector<float> values) {
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.data(), b.size());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Values, WaveReaderExactTest,
    testing::Values(
        ExactCase{"U8", 1, 8, 1, {0, 255, 128}, {-1.0f, 1.0f, static_cast<float>(1.0 / 255)}},
        ExactCase{"I16", 1, 16, 2, {0x00, 0x80, 0xFF, 0x7F, 0, 0, 0xFF, 0xFF},
                  {-1.0f, 1.0f, 0.0f, static_cast<float>(-1.0 / 32768)}},
        ExactCase{"I20", 1, 20, 3, {0x00, 0x00, 0x80, 0xF0, 0xFF, 0x7F, 0x10, 0, 0},
                  {-1.0f, 1.0f, static_cast<float>(1.0 / 524287)}},
        ExactCase{"I24", 1, 24, 3, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF},
                  {-1.0f, 1.0f, static_cast<float>(-1.0 / 8388608)}},
        ExactCase{"I24InFourBytes", 1, 24, 4, {0x00, 0x00, 0x80, 0x55, 0xFF, 0xFF, 0x7F, 0x55}, {-1.0f, 1.0f}},
        ExactCase{"I32", 1, 32, 4, {0, 0, 0, 0x80, 0, 0, 0, 0x40}, {-1.0f, 0.5f}},
        // Beyond full scale and not-a-number would reach the voices as they are.
        ExactCase{"F32", 3, 32, 4, Floats({0.25f, -1.0f, 4.0f, -INFINITY, NAN}), {0.25f, -1.0f, 1.0f, -1.0f, 0.0f}}),
    [](const testing::TestParamInfo<ExactCase>& p) { return std::string(p.param.name); });

// ---- damaged and unusual files

Bytes ValidFile() { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16)), Chunk("data", Pcm16(10))}); }

// Appends the format chunk's extra-length field claiming `extraBytes`, then `extraPresent` zero
// bytes. This lets a case claim more extra bytes than it holds.
Bytes WithExtra(std::uint16_t tag, std::uint16_t extraBytes, std::size_t extraPresent) {
    Bytes f = Fmt(tag, 1, 44100, 2, 16);
    Put16(f, extraBytes);
    f.resize(f.size() + extraPresent, 0);
    return f;
}

struct DamagedCase {
    const char* name;
    // `make` builds the bytes fresh for each instantiation rather than sharing one buffer.
    std::function<Bytes()> make;
    const char* error;
};

class WaveReaderDamagedTest : public testing::TestWithParam<DamagedCase> {};

TEST_P(WaveReaderDamagedTest, RejectsWithItsNumberedError) {
    const DamagedCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("bad.wav");
    test::WriteBytes(path, c.make());
    // Only `WaveFileError` is caught. Another exception type escapes and fails the test, and a
    // successful read fails through `ADD_FAILURE`.
    try {
        ReadWaveFile(path);
        ADD_FAILURE() << "accepted";
    } catch (const WaveFileError& e) {
        EXPECT_STREQ(e.what(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WaveReaderDamagedTest,
    testing::Values(
        DamagedCase{"Empty", [] { return Bytes{}; }, "Error 12: Invalid multimedia file!"},
        DamagedCase{"CutInsideRiffHeader", [] { auto b = ValidFile(); b.resize(10); return b; },
                    "Error 12: Invalid multimedia file!"},
        DamagedCase{"RiffButNotWave", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16))}, "AVI "); },
                    "Error 13: Not a wave file!"},
        DamagedCase{"NotRiff", [] { auto b = ValidFile(); std::memcpy(b.data(), "RIFX", 4); return b; },
                    "Error 13: Not a wave file!"},
        DamagedCase{"NoFmtChunk", [] { return Riff({Chunk("data", Pcm16(4))}); }, "Error 14: Cannot find 'fmt' chunk!"},
        // An unsigned size too large for the file ends the walk instead of wrapping around.
        DamagedCase{"ChunkSizeBeyondTheFile",
                    [] { return Riff({Chunk("junk", Bytes(6), 0xFFFFFFF0u), Chunk("fmt ", Fmt(1, 1, 44100, 2, 16))}); },
                    "Error 14: Cannot find 'fmt' chunk!"},
        DamagedCase{"FmtTooSmall", [] { return Riff({Chunk("fmt ", Bytes(14)), Chunk("data", Pcm16(4))}); },
                    "Error 15: Abnormal 'fmt' size!"},
        DamagedCase{"FmtCutByTheFileEnd", [] { auto b = ValidFile(); b.resize(30); return b; },
                    "Error 16: Cannot read 'fmt' chunk!"},
        DamagedCase{"CompressedWithoutExtraLength",
                    [] { return Riff({Chunk("fmt ", Fmt(2, 1, 44100, 2, 16)), Chunk("data", Pcm16(4))}); },
                    "Error 17: Cannot read 'waveformatex' length!"},
        DamagedCase{"ExtraBytesBeyondTheChunk",
                    [] { return Riff({Chunk("fmt ", WithExtra(2, 32, 4)), Chunk("data", Pcm16(4))}); },
                    "Error 18: Cannot read 'waveformatex'!"},
        DamagedCase{"MpegLayer3", [] { return Riff({Chunk("fmt ", WithExtra(85, 12, 12)), Chunk("data", Pcm16(4))}); },
                    "Error 19: MPEG Layer-3 compression is not supported."},
        DamagedCase{"NoDataChunk", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16))}); },
                    "Error 23: Cannot find 'data' chunk!"},
        DamagedCase{"Adpcm", [] { return Riff({Chunk("fmt ", WithExtra(2, 2, 2)), Chunk("data", Pcm16(4))}); },
                    "Error 26: Cannot suggest pcm format."},
        DamagedCase{"TwelveBitPcm", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 12)), Chunk("data", Pcm16(4))}); },
                    "Error 26: Cannot suggest pcm format."},
        DamagedCase{"ZeroBlockAlign", [] { return Riff({Chunk("fmt ", Fmt(1, 1, 44100, 0, 16)), Chunk("data", Pcm16(4))}); },
                    "Error 26: Cannot suggest pcm format."},
        DamagedCase{"ZeroChannels", [] { return Riff({Chunk("fmt ", Fmt(1, 0, 44100, 2, 16)), Chunk("data", Pcm16(4))}); },
                    "Error 26: Cannot suggest pcm format."},
        DamagedCase{"BlockAlignNotChannelsTimesWidth",
                    [] { return Riff({Chunk("fmt ", Fmt(1, 2, 44100, 3, 16)), Chunk("data", Pcm16(4))}); },
                    "Error 26: Cannot suggest pcm format."}),
    [](const testing::TestParamInfo<DamagedCase>& p) { return std::string(p.param.name); });

TEST(WaveReaderTest, MissingFileCannotBeOpened) {
    TempDir dir;
    // The inner try checks the message, then rethrows so that `EXPECT_THROW` still sees the
    // exception type.
    EXPECT_THROW(
        {
            try {
                ReadWaveFile(dir.File("none.wav"));
            } catch (const WaveFileError& e) {
                EXPECT_STREQ(e.what(), "Error 24: Cannot open file.");
                throw;
            }
        },
        WaveFileError);
}

TEST(WaveReaderTest, YieldsWholeFramesOnlyAndWhatACutFileHolds) {
    TempDir dir;
    // Stereo 16-bit: 4 bytes a frame; 10 data bytes hold two whole frames.
    Bytes data = Pcm16(5);
    test::WriteBytes(dir.File("odd.wav"), Riff({Chunk("fmt ", Fmt(1, 2, 44100, 4, 16)), Chunk("data", data)}));
    EXPECT_EQ(ReadWaveFile(dir.File("odd.wav")).ValueCount(), 4);

    // A data chunk that claims 1000 bytes in a file cut after 20 of them.
    Bytes cut = Riff({Chunk("fmt ", Fmt(1, 1, 44100, 2, 16)), Chunk("data", Pcm16(10), 1000)});
    test::WriteBytes(dir.File("cut.wav"), cut);
    const WaveAudio audio = ReadWaveFile(dir.File("cut.wav"));
    ASSERT_EQ(audio.ValueCount(), 10);
    // The values that `Pcm16` writes here step by 100, so the tenth is 900. The chunk's claimed
    // 1000 bytes are cut down to the 20 actually present.
    EXPECT_FLOAT_EQ(audio.values[9], static_cast<float>(900 / 32767.0));
}

TEST(WaveReaderTest, WalksPaddedChunksInAnyCaseAndTakesFmtAfterData) {
    TempDir dir;
    // The 5-byte LIST chunk needs a pad byte before the next chunk. The ids are matched in any
    // letter case, and the format chunk is found even though it follows the data.
    Bytes file = Riff({Chunk("LIST", Bytes(5, 'x')), Chunk("DATA", Pcm16(3)), Chunk("FmT ", Fmt(1, 1, 22050, 2, 16))});
    test::WriteBytes(dir.File("x.wav"), file);
    const WaveAudio audio = ReadWaveFile(dir.File("x.wav"));
    EXPECT_EQ(audio.SampleRate(), 22050);
    ASSERT_EQ(audio.ValueCount(), 3);
    EXPECT_FLOAT_EQ(audio.values[2], static_cast<float>(200 / 32767.0));
}

// Every cut of a valid file is read or rejected, never read past its end.
TEST(WaveReaderTest, EveryTruncationIsReadOrRejected) {
    TempDir dir;
    const Bytes whole = ValidFile();
    for (std::size_t n = 0; n < whole.size(); ++n) {
        test::WriteBytes(dir.File("t.wav"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        try {
            const WaveAudio audio = ReadWaveFile(dir.File("t.wav"));
            // Any successful read must yield no more 2-byte values than the bytes past the 44-byte
            // header. For cuts shorter than 44 bytes the right side is negative, so those cuts
            // must be rejected.
            EXPECT_LE(audio.ValueCount() * 2, static_cast<int>(n) - 44) << n;
        } catch (const WaveFileError&) {
        }
    }
}

// ---- the render writer

std::vector<std::int16_t> Block(int frames, int seed) {
    // Fills `frames` interleaved stereo pairs with values spread over the whole 16-bit range. The
    // values are fixed by `seed`, so different blocks differ.
    std::vector<std::int16_t> b(static_cast<std::size_t>(frames) * 2);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<std::int16_t>(static_cast<int>((i * 7919 + static_cast<std::size_t>(seed) * 104729) % 65536) - 32768);
    return b;
}

std::uint32_t U32At(const Bytes& b, std::size_t at) {
    // Reads a 32-bit field in host order, matching RIFF's little-endian fields on a little-endian
    // host.
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The calls run in the writer's required order: `WriteHeader`, any blocks, `PatchHeader`, `Close`.
// With no blocks, the file is the 44-byte header, stating 36 bytes after the RIFF size field and 0
// data bytes.
TEST(WaveWriterTest, ARenderOfNoBlocksIsTheBareHeader) {
    TempDir dir;
    WaveWriter writer(dir.File("empty.wav"));
    writer.WriteHeader(44100);
    writer.PatchHeader();
    EXPECT_TRUE(writer.Close());
    const Bytes b = test::ReadBytes(dir.File("empty.wav"));
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(U32At(b, 4), 36u);
    EXPECT_EQ(U32At(b, 40), 0u);
    EXPECT_EQ(ReadWaveFile(dir.File("empty.wav")).ValueCount(), 0);
}

TEST(WaveWriterTest, SoxAndOurReaderReadWhatWasRendered) {
    TempDir dir;
    const std::string path = dir.File("render.wav");
    std::vector<std::int16_t> all;
    {
        WaveWriter writer(path);
        writer.WriteHeader(48000);
        for (int k = 0; k < 10; ++k) {
            const auto block = Block(2400, k);
            writer.AppendBlock(block.data(), 2400);
            all.insert(all.end(), block.begin(), block.end());
        }
        writer.PatchHeader();
        EXPECT_TRUE(writer.Close());
        // Worked size: 10 blocks × 2400 frames × 4 bytes = 96000 data bytes, which is 24000
        // frames, or 0.5 s at 48000 Hz.
        EXPECT_EQ(writer.DataBytes(), 96000u);
    }
    // sox --i answers one question at a time.
    std::string info;
    for (const char* option : {"-c", "-r", "-b", "-D"})
        info += test::RunCommand(std::string("sox --i ") + option + " '" + path + "'", dir).out;
    EXPECT_EQ(info, "2\n48000\n16\n0.500000\n");

    const WaveAudio audio = ReadWaveFile(path);
    EXPECT_EQ(audio.SampleRate(), 48000);
    EXPECT_EQ(audio.Channels(), 2);
    ASSERT_EQ(audio.values.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const int s = all[i];
        // The reader divides positive values by 32767 and negative ones by 32768, so both
        // full-scale ends map to ±1.0.
        ASSERT_EQ(audio.values[i], static_cast<float>(s > 0 ? s / 32767.0 : s / 32768.0)) << i;
    }
}

// The file size limit makes a block fail part-way, as a full disk would.
TEST(WaveWriterTest, AFailedBlockStopsTheRenderAndTheHeaderStatesTheBlocksBefore) {
    TempDir dir;
    const std::string path = dir.File("full.wav");
    // Each block is 250 stereo frames of 2 bytes per value, so 1000 bytes.
    const auto block = Block(250, 1);  // 1000 bytes
    ::signal(SIGXFSZ, SIG_IGN);
    // With a 3544-byte limit, the header and three blocks (3044 bytes) fit, and the fourth block
    // fails part-way.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limited = saved;
    limited.rlim_cur = 44 + 3500;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    WaveWriter writer(path);
    writer.WriteHeader(44100);
    // Blocks are still appended after the failure; the writer stays failed and counts none of
    // them.
    for (int k = 0; k < 6; ++k) writer.AppendBlock(block.data(), 250);
    writer.PatchHeader();
    const bool closed = writer.Close();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_DFL);

    EXPECT_FALSE(closed);
    EXPECT_TRUE(writer.Failed());
    const Bytes b = test::ReadBytes(path);
    // The file ends after the third block, and the patched header states 3000 data bytes; no bytes
    // from the failed block are kept or counted.
    EXPECT_EQ(b.size(), 44u + 3000u);
    EXPECT_EQ(U32At(b, 4), 36u + 3000u);
    EXPECT_EQ(U32At(b, 40), 3000u);
    // 3000 data bytes of 16-bit values read back as 1500 values.
    EXPECT_EQ(ReadWaveFile(path).ValueCount(), 1500);
}

TEST(WaveWriterTest, AFileThatCannotBeCreatedIsAFailure) {
    TempDir dir;
    // The folder does not exist, so the file is never created. The later calls still run in order,
    // but the writer counts no data and reports failure on close.
    WaveWriter writer(dir.File("missing/folder.wav"));
    writer.WriteHeader(44100);
    const auto block = Block(10, 0);
    writer.AppendBlock(block.data(), 10);
    writer.PatchHeader();
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.DataBytes(), 0u);
    EXPECT_FALSE(writer.Close());
}

}  // namespace
}  // namespace velmoran
