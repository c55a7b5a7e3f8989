#include "engine/SampleVoices.h"

#include <algorithm>
#include <cmath>

#include "engine/DrumVariations.h"
#include "engine/PitchTable.h"

namespace velmoran {

namespace {

constexpr std::int32_t kNoLoop = voice_limits::kNoLoop;

void SetLoop(Voice& voice, const SampleSlot& sample, bool mayLoop) {
    const bool loops = mayLoop && sample.loopStart >= 0;
    voice.loopStart = loops ? sample.loopStart : kNoLoop;
    voice.loopEnd = loops ? sample.loopEnd : kNoLoop;
}

// A sample rate of 0 or below (a damaged song) would leave the voice standing still forever.
bool Moves(float increment) { return std::isfinite(increment) && increment > 0.0f; }

template <bool Stereo>
inline void ReadFrame(const float* data, std::int64_t frame, double& left, double& right) {
    if constexpr (Stereo) {
        left = data[2 * frame];
        right = data[2 * frame + 1];
    } else {
        left = right = data[frame];
    }
}

// The frame at ceiling(position), held within the sample.
inline std::int64_t CeilingFrame(double position, double last) {
    const double k = std::ceil(position);
    if (!(k > 0.0)) return 0;  // also NaN
    return static_cast<std::int64_t>(std::min(k, last));
}

template <bool Stereo>
void RenderVoice(Voice& v, const float* data, std::int64_t frames, float* left, float* right, int count) {
    const double last = static_cast<double>(frames - 1);
    const double increment = v.increment;
    const bool exact = v.increment == 1.0f;  // whole frames, no interpolation
    double position = v.position;
    int i = 0;
    while (i < count) {
        // Held, unsliced voices run without per-sample checks up to the loop end or the
        // sample's last frame; floor(position) + 1 stays inside the sample on the way. The
        // interpolation runs from frame floor to the frame after it.
        const double limit = std::min(static_cast<double>(v.loopEnd), last);
        if (!v.slicing && !v.Released() && position >= 0.0 && position < limit) {
            const double gain = v.gain;
            if (exact) {
                while (i < count) {
                    const auto whole = static_cast<std::int64_t>(position);
                    const std::int64_t k = whole + (position > static_cast<double>(whole) ? 1 : 0);
                    double l, r;
                    ReadFrame<Stereo>(data, k, l, r);
                    position += increment;
                    left[i] = static_cast<float>(left[i] + l * gain);
                    right[i] = static_cast<float>(right[i] + r * gain);
                    ++i;
                    if (position >= limit) break;
                }
            } else {
                while (i < count) {
                    const auto whole = static_cast<std::int64_t>(position);
                    const double f = position - static_cast<double>(whole);
                    const std::int64_t j = whole;
                    const std::int64_t k = whole + 1;  // position < limit keeps it inside
                    double lj, rj, lk, rk;
                    ReadFrame<Stereo>(data, j, lj, rj);
                    ReadFrame<Stereo>(data, k, lk, rk);
                    const double l = lj + f * (lk - lj);
                    const double r = rj + f * (rk - rj);
                    position += increment;
                    left[i] = static_cast<float>(left[i] + l * gain);
                    right[i] = static_cast<float>(right[i] + r * gain);
                    ++i;
                    if (position >= limit) break;
                }
            }
            if (position >= limit) {
                if (position >= last) {
                    v.active = false;
                    break;
                }
                position = v.loopStart + (static_cast<double>(v.loopEnd) - position);
            }
            continue;
        }

        // One sample the long way: releasing, slicing, or off the usual track.
        const std::int64_t k = CeilingFrame(position, last);
        double l, r;
        if (exact) {
            ReadFrame<Stereo>(data, k, l, r);
        } else {
            // Between floor(position) and the frame after it, so a whole position reads its
            // own frame (reading the one before would zigzag every note pitched down).
            const double below = std::floor(position);
            const std::int64_t j = below > 0.0 ? static_cast<std::int64_t>(std::min(below, last)) : 0;
            const std::int64_t next = std::min<std::int64_t>(j + 1, static_cast<std::int64_t>(last));
            const double f = position - below;
            double lj, rj, lk, rk;
            ReadFrame<Stereo>(data, j, lj, rj);
            ReadFrame<Stereo>(data, next, lk, rk);
            l = lj + f * (lk - lj);
            r = rj + f * (rk - rj);
        }
        double gain = v.gain;
        if (v.envelope < 1.0f) {
            v.envelope = static_cast<float>(v.envelope - 0.01);
            gain = v.envelope * v.gain;
        }
        position += increment;
        bool ends = false;
        if (v.envelope < 0.03) {
            ends = true;
        } else if (position >= last) {
            ends = true;
        } else if (v.slicing) {
            if (--v.sliceCountdown == 0) {
                if (++v.sliceNumber >= drum_variations::kSlices) {
                    ends = true;
                } else {
                    v.sliceCountdown = v.slicePeriod;
                    const int slice = drum_variations::kSliceOrder[v.variation][v.sliceNumber];
                    position = static_cast<double>(RoundHalfEven(slice * last / 16.0));
                }
            }
            if (v.sliceCountdown >= 0 && v.sliceCountdown < drum_variations::kFadeLength)
                gain *= drum_variations::kFade[v.sliceCountdown];
        } else if (position >= v.loopEnd) {
            position = v.loopStart + (static_cast<double>(v.loopEnd) - position);
        }
        left[i] = static_cast<float>(left[i] + l * gain);
        right[i] = static_cast<float>(right[i] + r * gain);
        ++i;
        if (ends) {
            v.active = false;
            break;
        }
    }
    v.position = position;
}

}  // namespace

std::int64_t SampleVoices::Frames(const SampleSlot& sample) {
    const auto values = static_cast<std::int64_t>(sample.audio.size());
    return sample.stereo ? values / 2 : values;
}

int SampleVoices::Resolve(const Song& song, int noteSample, int channelDefault) {
    const int index = noteSample == -1 ? channelDefault : noteSample;
    if (index < 0 || index >= limits::kSamples) return -1;
    const SampleSlot& sample = song.samples[index];
    return sample.used && Frames(sample) > 0 ? index : -1;
}

bool SampleVoices::StartSequenced(Voice& voice, const NoteEvent& note, int sampleIndex, const SampleSlot& sample,
                                  int channel, const TimingTable& timing) const {
    const std::int64_t frames = Frames(sample);
    // One unshuffled sixteenth: the long half of a shuffled pair plus the short half.
    const std::int32_t pair = timing.stepLength[0] + timing.stepLength[2];
    const std::int64_t stepSamples = RoundHalfEven(pair / 2.0);
    // Fitting needs a length to fit to: a drum hit of length -1 plays at its pitch.
    const bool fit = note.fit != 0 && note.length >= 1 && stepSamples > 0;
    Voice v;
    v.active = true;
    v.sample = sampleIndex;
    v.note = note.pitch;
    v.channel = channel;
    v.position = 0.0;
    if (fit) {
        v.increment = static_cast<float>(static_cast<double>(frames) /
                                         static_cast<double>(stepSamples * note.length));
        if (drum_variations::Valid(note.variation)) {
            v.slicing = true;
            v.slicePeriod = v.sliceCountdown = pair;
            v.variation = static_cast<std::uint8_t>(note.variation);
            v.sliceNumber = 0;
            v.position = static_cast<double>(frames) * 0.0625 * drum_variations::kSliceOrder[note.variation][0];
        }
    } else {
        v.increment = SampleIncrement(sample.sampleRate, outputRate_, note.pitch);
    }
    if (!Moves(v.increment)) return false;
    v.envelope = 1.0f;
    // A note of length 0 is never due: its count passes 0 at the next step, before any
    // release check, so it plays its sample to the end. The pool holds a count at 0 (for
    // notes that fall due while muted), so such a note starts below 0 instead.
    v.countdown = note.length == 0 ? -1 : note.length;
    v.gain = note.velocity / 100.0;
    SetLoop(v, sample, note.length >= 1);
    voice = v;
    return true;
}

bool SampleVoices::StartLive(Voice& voice, int sampleIndex, const SampleSlot& sample, int channel, int note,
                             int velocity) const {
    Voice v;
    v.active = true;
    v.sample = sampleIndex;
    v.note = note;
    v.channel = channel;
    v.increment = SampleIncrement(sample.sampleRate, outputRate_, note);
    if (!Moves(v.increment)) return false;
    v.envelope = 1.0f;
    v.countdown = -1;
    v.gain = velocity / 128.0;
    SetLoop(v, sample, true);
    voice = v;
    return true;
}

void SampleVoices::Render(Voice& voice, const SampleSlot& sample, float* left, float* right, int frames) {
    const std::int64_t sampleFrames = Frames(sample);
    if (sampleFrames <= 0) {
        voice.active = false;
        return;
    }
    if (sample.stereo) RenderVoice<true>(voice, sample.audio.data(), sampleFrames, left, right, frames);
    else RenderVoice<false>(voice, sample.audio.data(), sampleFrames, left, right, frames);
}

void SampleVoices::RenderChannel(VoicePool& voices, const Song& song, int channel, float* left, float* right,
                                 int frames) {
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    for (Voice& v : voices.All()) {
        if (!v.active || v.channel != channel || v.sample < 0 || v.sample >= limits::kSamples) continue;
        const SampleSlot& sample = song.samples[v.sample];
        if (sample.used) Render(v, sample, left, right, frames);
    }
}

}  // namespace velmoran
