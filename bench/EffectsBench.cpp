// What the built-in effects cost per stereo frame of one channel, what the effect reset of
// ten channels costs after a segment (it runs inside the render at every segment change),
// and the three effects against sox's reverb, flanger and echo on the same audio.
//
// Before timing anything the program checks that the reverb's interleaved loop gives
// exactly the samples of a plain per-filter loop, and stops with an error when it does not.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/Delay.h"
#include "engine/EffectLimits.h"
#include "engine/Flanger.h"
#include "engine/Reverb.h"

namespace {

using namespace velmoran;
namespace fx = velmoran::effects;

constexpr int kRate = 44100;
constexpr std::uint16_t kTempo = 140;
constexpr int kDelayMode = 5;  // the song default: 5 and 3 sixteenths
constexpr double kDelayFeedback = 0.4;
constexpr double kFlangerFrequency = 0.15;
constexpr double kAmount = 0.5;
constexpr int kBlock = 256;               // a typical device buffer
constexpr int kSegmentFrames = 75648;     // one 4/4 measure at 140 BPM
constexpr int kSoxSeconds = 30;
constexpr int kSoxFrames = kSoxSeconds * kRate;

// The render path runs with flush-to-zero and denormals-are-zero; so do the timings.
void FlushDenormals() { _mm_setcsr(_mm_getcsr() | 0x8040); }

// Returns n samples drawn uniformly from -0.5 to 0.5. A fixed seed gives the same samples on every
// run, and distinct seeds keep the left and right channels from matching.
std::vector<float> Noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 draw(seed);
    std::uniform_real_distribution<float> level(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = level(draw);
    return v;
}

// Holds one channel's built-in effects: a stereo reverb plus a left and right flanger and delay.
// Every benchmark that builds it heap-allocates it through make_unique.
struct ChannelEffects {
    TReverb reverb;
    TFlanger flangerLeft, flangerRight;
    TDelay delayLeft, delayRight;

    ChannelEffects() { Reset(); }
    // What the mixer's "reset all channel effects" does for one channel.
    void Reset() {
        // Reset applies the song's delay mode and flanger frequency before clearing, so a reset
        // channel starts from the same settings as a newly built one.
        ApplyDelayMode(delayLeft, delayRight, kDelayMode, kTempo, kDelayFeedback);
        delayLeft.Clear();
        delayRight.Clear();
        reverb.Mute();
        ApplyFlangerFrequency(flangerLeft, flangerRight, kFlangerFrequency);
        flangerLeft.Clear();
        flangerRight.Clear();
    }
    // The built-in chain of one channel (flanger, reverb, delay) on one block.
    void Render(float* left, float* right, int frames) {
        // Each block runs through the flangers, then the reverb, then the delays. Every stage
        // processes the block in place, so each one sees the previous stage's output.
        flangerLeft.Process(left, frames, kAmount);
        flangerRight.Process(right, frames, kAmount);
        reverb.Process(left, right, frames, kAmount);
        delayLeft.Process(left, frames, kAmount);
        delayRight.Process(right, frames, kAmount);
    }
};

// Time per stereo frame, from the frames one iteration processes.
void ReportPerFrame(benchmark::State& state, double frames) {
    // Reports frames per iteration as a rate and inverts it, so the counter is time per stereo
    // frame rather than frames per second.
    state.counters["per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs `process(left, right, frames)` over fresh blocks of noise (the copy is included;
// it costs well under 0.1 ns per frame).
template <class Process>
void PerFrame(benchmark::State& state, Process process) {
    // Runs here as well as in main, because each benchmark function can run on its own.
    FlushDenormals();
    const std::vector<float> sourceL = Noise(kBlock, 1), sourceR = Noise(kBlock, 2);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        // The block is refilled from the source each iteration. Each pass therefore gets the same
        // input, while the effect's internal state carries over from earlier blocks.
        std::memcpy(left.data(), sourceL.data(), sizeof(float) * kBlock);
        std::memcpy(right.data(), sourceR.data(), sizeof(float) * kBlock);
        process(left.data(), right.data(), kBlock);
        // These calls stop the compiler from dropping the processing whose output is never read.
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    ReportPerFrame(state, kBlock);
}

void Reverb(benchmark::State& state) {
    // Heap-allocated, like every other TReverb in this program.
    auto reverb = std::make_unique<TReverb>();
    PerFrame(state, [&](float* l, float* r, int n) { reverb->Process(l, r, n, kAmount); });
}
BENCHMARK(Reverb);

void FlangerPair(benchmark::State& state) {
    TFlanger left, right;
    // Sets the flanger rate the song uses by default, so the timing matches a channel as it is
    // after a reset.
    ApplyFlangerFrequency(left, right, kFlangerFrequency);
    PerFrame(state, [&](float* l, float* r, int n) {
        left.Process(l, n, kAmount);
        right.Process(r, n, kAmount);
    });
}
BENCHMARK(FlangerPair);

void DelayPair(benchmark::State& state) {
    TDelay left, right;
    // The same default delay mode, tempo and feedback that ChannelEffects::Reset applies.
    ApplyDelayMode(left, right, kDelayMode, kTempo, kDelayFeedback);
    PerFrame(state, [&](float* l, float* r, int n) {
        left.Process(l, n, kAmount);
        right.Process(r, n, kAmount);
    });
}
BENCHMARK(DelayPair);

void WholeChain(benchmark::State& state) {
    auto channel = std::make_unique<ChannelEffects>();
    PerFrame(state, [&](float* l, float* r, int n) { channel->Render(l, r, n); });
}
BENCHMARK(WholeChain);

// Ten channels render one measure with every effect in use; then the reset is timed.
void ResetTenChannelsAfterSegment(benchmark::State& state) {
    FlushDenormals();
    std::vector<std::unique_ptr<ChannelEffects>> channels;
    for (int c = 0; c < 10; ++c) channels.push_back(std::make_unique<ChannelEffects>());
    const std::vector<float> sourceL = Noise(kBlock, 3), sourceR = Noise(kBlock, 4);
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        // The ten channels' rendering is left out of the timing, so only the resets below are
        // measured. Each channel renders 296 blocks of 256 frames (75776 frames), because the
        // loop's last block runs past kSegmentFrames.
        state.PauseTiming();
        for (auto& channel : channels) {
            for (int done = 0; done < kSegmentFrames; done += kBlock) {
                left = sourceL;
                right = sourceR;
                channel->Render(left.data(), right.data(), kBlock);
            }
        }
        state.ResumeTiming();
        for (auto& channel : channels) channel->Reset();
    }
}
// Iterations are fixed at 60 because each one also renders ten measures outside the timing, which
// would otherwise make the run long.
BENCHMARK(ResetTenChannelsAfterSegment)->Iterations(60)->Unit(benchmark::kMicrosecond);

// The same reset when no effect ran since the previous one (a segment of dry channels).
void ResetTenIdleChannels(benchmark::State& state) {
    std::vector<std::unique_ptr<ChannelEffects>> channels;
    for (int c = 0; c < 10; ++c) channels.push_back(std::make_unique<ChannelEffects>());
    for (auto _ : state) {
        for (auto& channel : channels) channel->Reset();
        // Forces the resets' memory writes to be treated as visible, so they are not optimised
        // away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ResetTenIdleChannels)->Unit(benchmark::kMicrosecond);

// A clear defers its zeroing to the slots processing reaches, so the first period after a
// reset pays a little of it: ten channels' reset plus one 64-frame period, against a
// steady period.
void PeriodOfTenChannels(benchmark::State& state) {
    // Arg 0 times a steady 64-frame period. Arg 1 adds each channel's reset before its period.
    const bool afterReset = state.range(0) != 0;
    FlushDenormals();
    std::vector<std::unique_ptr<ChannelEffects>> channels;
    for (int c = 0; c < 10; ++c) channels.push_back(std::make_unique<ChannelEffects>());
    const std::vector<float> sourceL = Noise(64, 3), sourceR = Noise(64, 4);
    std::vector<float> left(64), right(64);
    // Warm-up: each channel renders one segment in 64-frame periods (75648 / 64 = 1182 periods)
    // before timing starts, so the effects hold signal.
    for (auto& channel : channels)
        for (int done = 0; done < kSegmentFrames; done += 64) {
            left = sourceL;
            right = sourceR;
            channel->Render(left.data(), right.data(), 64);
        }
    for (auto _ : state) {
        for (auto& channel : channels) {
            if (afterReset) channel->Reset();
            left = sourceL;
            right = sourceR;
            channel->Render(left.data(), right.data(), 64);
        }
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK(PeriodOfTenChannels)->ArgName("after_reset")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// For comparison: zeroing every slot of the ten channels' buffers, as a full wipe would.
void WipeWholeBuffersOfTenChannels(benchmark::State& state) {
    // Counts the delay, flanger and reverb buffer slots of one channel, doubling each for left and
    // right.
    const std::size_t perChannel = 2 * std::size_t{fx::delay::kCapacity} + 2 * std::size_t{fx::flanger::kCapacity} +
                                   2 * (fx::reverb::kCombs * std::size_t{fx::reverb::kCombCapacity} +
                                        fx::reverb::kAllpasses * std::size_t{fx::reverb::kAllpassCapacity});
    // The buffers are filled with 1.0 at construction, so their memory is already touched and
    // written before the first timed wipe.
    std::vector<std::vector<double>> buffers(10, std::vector<double>(perChannel, 1.0));
    for (auto _ : state) {
        for (auto& b : buffers) std::fill(b.begin(), b.end(), 0.0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(WipeWholeBuffersOfTenChannels)->Unit(benchmark::kMicrosecond);

// ---- against sox, on the same 30 s of stereo audio -------------------------------------

std::filesystem::path Scratch() {
    // Built once, on the first call. The process id in the name keeps concurrent runs from sharing
    // files.
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("velmoran-effects-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A 16-bit stereo WAV of the noise the in-process runs use.
std::filesystem::path SoxInput(const std::vector<float>& left, const std::vector<float>& right) {
    const auto path = Scratch() / "in.wav";
    // The input depends only on the fixed-seed audio, so an existing file is reused.
    if (std::filesystem::exists(path)) return path;
    // Four bytes per frame: two channels of 16-bit samples. The 30-second input gives 1,323,000
    // frames, or 5,292,000 data bytes.
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(left.size() * 4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const auto u32 = [f](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [f](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size counts everything after this field: the four bytes of "WAVE", the 24-byte fmt
    // chunk and the 8-byte data chunk header (36 bytes), plus the samples.
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    // Fmt chunk: size 16, PCM format 1, two channels, the sample rate, a byte rate of rate times
    // 4, block alignment 4, and 16 bits per sample.
    u32(16), u16(1), u16(2), u32(kRate), u32(kRate * 4), u16(4), u16(16);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Noise lies within plus or minus 0.5, so scaling by 28000 gives plus or minus 14000,
        // inside the int16 range. The value is written as the unsigned bit pattern.
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(left[i] * 28000.0f)));
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(right[i] * 28000.0f)));
    }
    std::fclose(f);
    return path;
}

const std::vector<float>& SoxAudio(int side) {
    // Both sides are generated once, on first use, and shared by the sox input file and the
    // in-process runs.
    static const std::vector<float> left = Noise(kSoxFrames, 5), right = Noise(kSoxFrames, 6);
    return side == 0 ? left : right;
}

void Sox(benchmark::State& state, const std::string& effect) {
    // When sox is missing from PATH, the sox benchmarks are skipped with an error, but the
    // in-process runs still go ahead.
    if (std::system("command -v sox >/dev/null 2>&1") != 0) {
        state.SkipWithError("sox is not installed (apt-get install sox)");
        return;
    }
    const auto in = SoxInput(SoxAudio(0), SoxAudio(1));
    // Each run writes out.wav in the scratch directory, overwriting the previous one. The "copy"
    // capture passes no effect, so it measures sox's start-up and file I/O alone.
    const std::string command = "sox -q " + in.string() + " " + (Scratch() / "out.wav").string() + " " + effect;
    for (auto _ : state) {
        // A failing command marks the benchmark as errored. RatioReporter then leaves it out of
        // its table.
        if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
    }
}
// Real time is used because the work happens in a child process, whose processor time this process
// does not count.
BENCHMARK_CAPTURE(Sox, copy, "")->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Sox, reverb, "reverb")->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Sox, flanger, "flanger")->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Sox, echo, "echo 0.8 0.7 536 0.4")->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our effect over the same frames, in 4096-frame chunks of float blocks.
template <class Setup>
void Ours(benchmark::State& state, Setup setup) {
    FlushDenormals();
    // The setup returns the processing callable. Capturing the effects through shared_ptr keeps
    // them alive inside a copyable lambda.
    auto process = setup();
    std::vector<float> left(kSoxFrames), right(kSoxFrames);
    for (auto _ : state) {
        // The audio is restored before every iteration, so each run processes the same 30 seconds.
        // The effect state carries over between iterations.
        left = SoxAudio(0);
        right = SoxAudio(1);
        for (int done = 0; done < kSoxFrames; done += 4096) {
            // The final chunk is short: 322 full chunks cover 1,318,912 frames, which leaves 4088.
            const int n = std::min(4096, kSoxFrames - done);
            process(left.data() + done, right.data() + done, n);
        }
        benchmark::DoNotOptimize(left.data());
    }
}
BENCHMARK_CAPTURE(Ours, reverb,
                  [] {
                      // Runs at amount 1.0 rather than kAmount, unlike the reverb's per-frame
                      // benchmark.
                      return [r = std::make_shared<TReverb>()](float* l, float* rt, int n) { r->Process(l, rt, n, 1.0); };
                  })
    ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, flanger,
                  [] {
                      auto pair = std::make_shared<std::pair<TFlanger, TFlanger>>();
                      ApplyFlangerFrequency(pair->first, pair->second, kFlangerFrequency);
                      return [pair](float* l, float* r, int n) {
                          pair->first.Process(l, n, kAmount);
                          pair->second.Process(r, n, kAmount);
                      };
                  })
    ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Ours, echo,
                  [] {
                      auto pair = std::make_shared<std::pair<TDelay, TDelay>>();
                      ApplyDelayMode(pair->first, pair->second, kDelayMode, kTempo, kDelayFeedback);
                      return [pair](float* l, float* r, int n) {
                          // The echo comparison also uses amount 1.0, while the flanger keeps
                          // kAmount.
                          pair->first.Process(l, n, 1.0);
                          pair->second.Process(r, n, 1.0);
                      };
                  })
    ->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the sox / ours ratios after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred) seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto find = [this](const std::string& prefix) {
            for (const auto& [name, t] : seconds_)
                if (name.rfind(prefix, 0) == 0) return t;
            return 0.0;
        };
        const double copy = find("Sox/copy");
        // Without a sox copy time there is no baseline, so no ratio table is printed.
        if (copy <= 0) return;
        std::printf("\nsox against ours on %d s of stereo audio (sox times include its start and file I/O;\n"
                    "the last column takes off sox's plain copy, %.1f ms)\n",
                    kSoxSeconds, copy);
        for (const char* effect : {"reverb", "flanger", "echo"}) {
            const double sox = find(std::string("Sox/") + effect), ours = find(std::string("Ours/") + effect);
            // For example, sox at 900 ms, copy at 100 ms and ours at 50 ms print a sox/ours ratio
            // of 18.0 and a (sox - copy)/ours ratio of 16.0.
            if (sox > 0 && ours > 0 && copy > 0)
                std::printf("  %-8s sox %8.1f ms  ours %7.1f ms  sox/ours %6.1f  (sox - copy)/ours %6.1f\n", effect, sox,
                            ours, sox / ours, (sox - copy) / ours);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

// The reverb's interleaved loop against a plain loop over the public filters, one sample
// and one filter at a time, on blocks of varying length.
bool ReverbMatchesPlainLoop() {
    namespace rv = fx::reverb;
    std::vector<TComb> combL, combR;
    std::vector<TAllpass> allL, allR;
    for (int k = 0; k < rv::kCombs; ++k) {
        // Each right-side filter is longer by the stereo spread, matching the reverb's own right
        // channel.
        combL.emplace_back(rv::kCombLengths[k]);
        combR.emplace_back(rv::kCombLengths[k] + rv::kStereoSpread);
    }
    for (int k = 0; k < rv::kAllpasses; ++k) {
        allL.emplace_back(rv::kAllpassLengths[k]);
        allR.emplace_back(rv::kAllpassLengths[k] + rv::kStereoSpread);
    }
    for (auto* set : {&combL, &combR})
        for (TComb& c : *set) {
            c.SetFeedback(rv::kInitialRoom * rv::kRoomScale + rv::kRoomOffset);
            c.SetDamp(rv::kInitialDamp * rv::kDampScale);
        }
    for (auto* set : {&allL, &allR})
        for (TAllpass& a : *set) a.SetFeedback(rv::kAllpassFeedback);
    const double wet = rv::kInitialWet * rv::kWetScale;
    // The width splits the wet gain between the direct and crossed outputs. A width of 1 gives
    // wet1 = wet and wet2 = 0.
    const double wet1 = wet * (rv::kInitialWidth / 2.0 + 0.5), wet2 = wet * ((1.0 - rv::kInitialWidth) / 2.0);

    const int frames = 3 * kRate;
    std::vector<float> left = Noise(frames, 7), right = Noise(frames, 8);
    // After the first second of noise, the input is silent, so the reverb's decay is compared too.
    for (int i = kRate; i < frames; ++i) left[i] = right[i] = 0.0f;  // and a tail
    std::vector<float> plainL = left, plainR = right;
    auto reverb = std::make_unique<TReverb>();
    std::mt19937 draw(9);
    for (int done = 0; done < frames;) {
        // Block lengths are drawn from 0 to 2999 and may be 0, so empty blocks are exercised.
        const int n = std::min<int>(frames - done, static_cast<int>(draw() % 3000));
        // The amount is one of 0, 1/3, 2/3 or 1, changing from block to block.
        const double amount = static_cast<double>(draw() % 4) / 3.0;
        reverb->Process(left.data() + done, right.data() + done, n, amount);
        // At amount zero the plain loop neither changes samples nor advances its filters. The
        // comparison therefore passes only if the reverb also leaves both unchanged at zero.
        if (amount > 0.0) {
            for (int i = done; i < done + n; ++i) {
                const double sendL = plainL[i] * amount, sendR = plainR[i] * amount;
                const double input = (sendL + sendR) * rv::kFixedGain;
                double accL = 0.0, accR = 0.0;
                for (int k = 0; k < rv::kCombs; ++k) {
                    accL += combL[k].Process(input);
                    accR += combR[k].Process(input);
                }
                for (int k = 0; k < rv::kAllpasses; ++k) {
                    accL = allL[k].Process(accL);
                    accR = allR[k].Process(accR);
                }
                // The dry part is scaled by 1 - amount. The wet sum adds each side's own filter
                // output times wet1, the other side's times wet2, and the send.
                plainL[i] = static_cast<float>(plainL[i] * (1.0 - amount) + (accL * wet1 + accR * wet2 + sendL));
                plainR[i] = static_cast<float>(plainR[i] * (1.0 - amount) + (accR * wet1 + accL * wet2 + sendR));
            }
        }
        done += n;
    }
    // Exact bitwise comparison. Any change in the reverb's arithmetic or its order of operations
    // shows up as a mismatch.
    return std::memcmp(left.data(), plainL.data(), sizeof(float) * frames) == 0 &&
           std::memcmp(right.data(), plainR.data(), sizeof(float) * frames) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    FlushDenormals();
    // The equivalence check runs before any timing. A mismatch ends the program with status 1 and
    // no benchmarks.
    if (!ReverbMatchesPlainLoop()) {
        std::fprintf(stderr, "the reverb's samples differ from the plain loop's\n");
        return 1;
    }
    std::printf("reverb: samples identical to the plain per-filter loop\n");
    benchmark::Initialize(&argc, argv);
    // The custom reporter prints the usual console table, then the sox ratios.
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Scratch() creates the directory if no sox benchmark ran, so the call may create it only to
    // remove it.
    std::filesystem::remove_all(Scratch());
    return 0;
}
