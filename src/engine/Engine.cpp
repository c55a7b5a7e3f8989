/*
 * Renders one device buffer at a time. It drains live input, zeroes the output form in use, and
 * hands the buffer to the transport. The transport calls back through the TransportClient methods
 * (step dispatch, MixChunk, resets, clears) for each chunk, and the play state is published at the
 * end. MixChunk takes each channel's voices or frozen audio through the effect bank and plug-in
 * slots, then adds it at its live volume into the master bus. The master slots and the conversion
 * then write the chunk at its offset into the output. The strip setters write the current
 * segment's channel and re-apply the bank's delay or flanger settings where those depend on the
 * value.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <xmmintrin.h>

#include "engine/ChannelStrip.h"
#include "engine/InstrumentMidi.h"

namespace velmoran {

Engine::Engine(Song& song, TVSTHost& host, Prompts& log)
    : song_(song),
      log_(log),
      transport_(song, host, gains_, *this),
      masterLeft_(kMaxFrames),
      masterRight_(kMaxFrames),
      channelLeft_(kMaxFrames),
      channelRight_(kMaxFrames),
      int16Output_(2 * kMaxFrames),
      floatLeft_(kMaxFrames),
      floatRight_(kMaxFrames) {
    // Prepares at 44100 Hz so the timing tables, voices and delay rates hold usable values before
    // anything calls Prepare with the device rate.
    Prepare(44100.0);
}

void Engine::Prepare(double sampleRate) {
    voices_.Prepare(sampleRate);
    bank_.SetSampleRate(sampleRate);
    transport_.RecomputeTiming(sampleRate);
}

namespace {
// Flush-to-zero and denormals-are-zero while rendering: a recirculating line decaying into
// the denormal range is many times slower there, and the 16-bit output cannot tell.
class DenormalsOff {
public:
    // The register is saved before the two bits are set, and the destructor writes it back, so the
    // changed flags last only as long as this object.
    DenormalsOff() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero); }
    ~DenormalsOff() { _mm_setcsr(saved_); }
    DenormalsOff(const DenormalsOff&) = delete;
    DenormalsOff& operator=(const DenormalsOff&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
};
}  // namespace

void Engine::RenderBuffer(int frames) {
    // Held for the whole call, so it also covers every chunk the transport mixes through MixChunk.
    DenormalsOff denormalsOff;
    // Clamping keeps every chunk within the buffers sized kMaxFrames; a negative count renders
    // nothing.
    frames = std::clamp(frames, 0, kMaxFrames);
    LiveContext context;
    context.activeChannel = ActiveChannel;
    context.playing = transport_.Playing();
    context.recordMode = transport_.RecordMode();
    context.recordingStep = transport_.RecordingStep();
    context.notices = &notices_;
    // Live notes are drained before the transport runs, so they start within this buffer.
    voices_.DrainLiveInput(song_, song_.currentSegment, context, &controllers_);
    // The full capacity of the form in use is zeroed, not only `frames`; Convert later writes each
    // chunk at its offset.
    if (Form == OutputForm::Float) {
        std::memset(floatLeft_.data(), 0, sizeof(float) * kMaxFrames);
        std::memset(floatRight_.data(), 0, sizeof(float) * kMaxFrames);
    } else {
        std::memset(int16Output_.data(), 0, sizeof(std::int16_t) * 2 * kMaxFrames);
    }
    transport_.DeviceCycle(frames);
    clip_.Decay();
    PublishPlayState();
}

void Engine::PublishPlayState() {
    PlayStateView view;
    view.playing = transport_.Playing();
    view.recording = transport_.RecordMode();
    view.currentSegment = song_.currentSegment;
    view.queuedSegment = transport_.QueuedSegment();
    view.arrangementEntry = transport_.ArrangementPosition();
    view.measure = transport_.Measure();
    view.step = transport_.Step();
    view.tick = transport_.Tick();
    view.elapsedSeconds = transport_.ElapsedSeconds();
    view.volume = gains_.volume;
    view.pan = gains_.pan;
    view.clipCount = clip_.Countdown();
    // The counter rises once per rendered buffer, so two consecutive views always differ in
    // `buffers`.
    view.buffers = ++buffers_;
    playState_.Publish(view);
}

void Engine::InstrumentMidiIn(TVSTPlugIn& sender, const void* events) {
    RouteInstrumentMidi(song_.Current(), sender, events, voices_.Live(LiveSource::PluginMidi));
}

void Engine::CountdownStep() { voices_.CountDownStep(); }

void Engine::DispatchChannelStep(int channel, int measure, int step) {
    Channel& c = song_.Current().channels[channel];
    // The idle flag is refreshed only on steps 0 and 16. Between them it keeps its value, and
    // MixChunk skips the bank for an idle, unfrozen channel with a centred pan.
    if (step == 0 || step == 16) c.effectsIdle = c.ComputeEffectsIdle();
    // The gate follows every step even on a muted channel; only note starts depend on mute.
    voices_.Gate(channel).SetForStep(c.gate, step);
    if (!c.muted && ChannelVoices::TakesNotes(c))
        voices_.StartStepNotes(song_, song_.currentSegment, channel, measure, step, transport_.Playing(),
                               transport_.Timing());
}

void Engine::StoppedPass() { voices_.StoppedPass(song_, song_.currentSegment); }

void Engine::AfterChunk() { voices_.AfterChunk(); }

void Engine::ResetAllEffects() {
    bank_.ResetAll(song_.Current(), song_.tempo);
    voices_.ResetGates();
    voices_.ResetArpeggiators(song_, song_.currentSegment);
}

void Engine::SilenceAllVoices() { voices_.SilenceAll(song_, song_.currentSegment); }

void Engine::LeaveSegment(int segment) { voices_.ReleaseInstrumentNotes(song_, segment); }

void Engine::ApplyDelaySettingsAll() {
    // Each line's length is derived again from the current tempo; a channel whose mode is outside
    // 0..9 keeps its lines as they were.
    for (int c = 0; c < limits::kChannels; ++c) bank_.ApplyDelaySettings(c, song_.Current().channels[c], song_.tempo);
}

void Engine::ClearOutput() {
    // Unlike RenderBuffer, this clears all three buffers whatever the form.
    std::fill(int16Output_.begin(), int16Output_.end(), std::int16_t{0});
    std::fill(floatLeft_.begin(), floatLeft_.end(), 0.0f);
    std::fill(floatRight_.begin(), floatRight_.end(), 0.0f);
}

bool Engine::SetTempo(int bpm) {
    // An out-of-range tempo leaves both the song and the timing untouched.
    if (bpm < limits::kMinTempo || bpm > limits::kMaxTempo) return false;
    song_.tempo = bpm;
    transport_.RecomputeTiming(transport_.SampleRate());
    return true;
}

bool Engine::SetShuffle(double position) {
    // The slider maps onto 0..45 with rounding. For example, position 0.5 gives lround(22.5) = 23,
    // and position 1.2 gives 54, clamped to 45.
    song_.shuffle = std::clamp(static_cast<int>(std::lround(position * limits::kMaxShuffle)), 0, limits::kMaxShuffle);
    transport_.RecomputeTiming(transport_.SampleRate());
    return true;
}

void Engine::SetMasterVolumes(double left, double right) {
    song_.masterVolumeLeft = gains_.masterLeft = left;
    song_.masterVolumeRight = gains_.masterRight = right;
}

void Engine::SongHeaderChanged() {
    transport_.RecomputeTiming(transport_.SampleRate());
    gains_.masterLeft = song_.masterVolumeLeft;
    gains_.masterRight = song_.masterVolumeRight;
}

namespace {
// The value display's percentage, for example 0.5 gives 50.
int Percent(double value) { return static_cast<int>(std::lround(value * 100.0)); }
}  // namespace

int Engine::SetReverb(int c, double position) {
    // Reverb and delay amount are read by EffectBank::Run at each chunk, so nothing is re-applied
    // here.
    Strip(c).reverb = position;
    return Percent(position);
}

int Engine::SetDelayAmount(int c, double position) {
    Strip(c).delayAmount = position;
    return Percent(position);
}

int Engine::SetDelayFeedback(int c, double position) {
    Strip(c).delayFeedback = position;
    // Feedback lives inside the delay lines, so the lines take new parameters at once.
    bank_.ApplyDelaySettings(c, Strip(c), song_.tempo);
    return Percent(position);
}

int Engine::SetDelayMode(int c, double position) {
    // The mode itself is returned instead of a percentage.
    Strip(c).delayMode = channel_strip::DelayModeFromSlider(position);
    bank_.ApplyDelaySettings(c, Strip(c), song_.tempo);
    return Strip(c).delayMode;
}

int Engine::SetFlanger(int c, double position) {
    Strip(c).flanger = position;
    bank_.ApplyFlangerSettings(c, Strip(c));
    return Percent(position);
}

int Engine::SetFlangerFrequency(int c, double position) {
    Strip(c).flangerFrequency = position;
    bank_.ApplyFlangerSettings(c, Strip(c));
    return Percent(position);
}

int Engine::SetPan(int c, double position) {
    const double pan = channel_strip::SnapPan(position);
    gains_.pan[static_cast<std::size_t>(c)] = pan;
    // The live gain changes at once. While playing in record mode, the move goes to the transport
    // as a recorded controller and the stored pan stays; otherwise the stored pan is overwritten.
    if (transport_.Playing() && transport_.RecordMode()) transport_.KnobMoved(c, controller::kPan);
    else Strip(c).pan = pan;
    return Percent(pan);
}

int Engine::SetVolume(int c, double position) {
    const double volume = channel_strip::VolumeFromSlider(position);
    gains_.volume[static_cast<std::size_t>(c)] = volume;
    if (transport_.Playing() && transport_.RecordMode()) transport_.KnobMoved(c, controller::kVolume);
    else Strip(c).volume = volume;
    return Percent(volume);
}

void Engine::SetMuted(int c, bool muted) { Strip(c).muted = muted; }

// Any mask outside 0..10 becomes -1.
void Engine::SetGate(int c, int mask) { Strip(c).gate = mask >= 0 && mask <= 10 ? mask : -1; }

void Engine::EffectControlReleased(int c) { Strip(c).effectsIdle = Strip(c).ComputeEffectsIdle(); }

void Engine::StripChanged(int c) {
    Channel& channel = Strip(c);
    bank_.ApplyDelaySettings(c, channel, song_.tempo);
    bank_.ApplyFlangerSettings(c, channel);
    gains_.volume[static_cast<std::size_t>(c)] = channel.volume;
    gains_.pan[static_cast<std::size_t>(c)] = channel.pan;
    channel.effectsIdle = channel.ComputeEffectsIdle();
}

int Engine::RenderFrozen(const Channel& channel, float* left, float* right, int frames) {
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::memset(left, 0, bytes);
    std::memset(right, 0, bytes);
    if (transport_.Playing()) {
        // Frozen audio is interleaved stereo, hence the factor of two; 64-bit arithmetic keeps the
        // sum with 2 × frames from overflowing.
        const std::int64_t start = static_cast<std::int64_t>(transport_.SamplePosition()) * 2;
        const auto count = static_cast<std::int64_t>(channel.frozenAudio.size());
        // A chunk that would reach the end of the recording stays silent as a whole.
        if (start >= 0 && start + 2 * frames < count) {
            const float* audio = channel.frozenAudio.data() + start;
            for (int k = 0; k < frames; ++k) {
                left[k] = audio[2 * k];
                right[k] = audio[2 * k + 1];
            }
        }
    }
    // A muted frozen channel reports no sides, so it adds nothing to the bus.
    return channel.muted ? 0 : 2;
}

void Engine::MixChunk(int offset, int frames) {
    const auto bytes = sizeof(float) * static_cast<std::size_t>(frames);
    std::memset(masterLeft_.data(), 0, bytes);
    std::memset(masterRight_.data(), 0, bytes);
    Segment& segment = song_.Current();
    // While freezing, only that channel is rendered, at unity gain and without the master slots.
    const int freezing = transport_.FreezingChannel();
    float* left = channelLeft_.data();
    float* right = channelRight_.data();

    for (int c = 0; c < limits::kChannels; ++c) {
        if (freezing >= 0 && c != freezing) continue;
        Channel& channel = segment.channels[c];
        if (!ProcessMutedChannels && channel.muted) continue;
        const int sides = channel.frozen
                              ? RenderFrozen(channel, left, right, frames)
                              : voices_.RenderChannel(song_, song_.currentSegment, c, left, right, frames,
                                                      freezing >= 0, log_);
        const double pan = gains_.pan[static_cast<std::size_t>(c)];
        // The bank runs for a channel with active effects, and for any channel panned off centre,
        // since the pan is applied inside Run. A frozen channel with a centred pan skips the bank
        // entirely.
        if ((!channel.effectsIdle && !channel.frozen) || pan != 0.5) {
            ChannelGate& gate = voices_.Gate(c);
            // The gate is applied only while it is on; otherwise the chunk passes between flanger
            // and reverb untouched.
            bank_.Run(c, channel, pan, [&](float* l, float* r, int n) {
                if (gate.On()) gate.Apply(l, r, n);
            }, left, right, frames);
        }
        // Frozen channels skip their plug-in slots.
        if (!channel.frozen) slots_.RunChannel(channel, left, right, frames, Slots);
        // The volume stays 64-bit: each bus sample is rounded to single precision once.
        const double gain = freezing >= 0 ? 1.0 : gains_.volume[static_cast<std::size_t>(c)];
        if (sides > 0) {
            // A mono channel (one side) is heard on both sides of the bus.
            const float* rightSide = sides == 1 ? left : right;
            float* busLeft = masterLeft_.data();
            float* busRight = masterRight_.data();
            for (int i = 0; i < frames; ++i) {
                busLeft[i] = static_cast<float>(busLeft[i] + left[i] * gain);
                busRight[i] = static_cast<float>(busRight[i] + rightSide[i] * gain);
            }
        }
    }
    if (freezing < 0) slots_.RunMaster(song_.masterSlots, masterLeft_.data(), masterRight_.data(), frames, Slots);
    // Convert writes at `offset`, so successive chunks fill the device buffer end to end.
    Convert(offset, frames);
}

void Engine::Convert(int offset, int frames) {
    // The Freeze form takes neither master volumes nor the clip indicator. Int16 and Float apply
    // both master gains and feed `clip_`.
    switch (Form) {
        case OutputForm::Freeze:
            // The offset is doubled because the 16-bit output is interleaved.
            ConvertForFreeze(masterLeft_.data(), masterRight_.data(), frames, int16Output_.data() + 2 * offset);
            break;
        case OutputForm::Int16:
            ConvertToInt16(masterLeft_.data(), masterRight_.data(), frames, gains_.masterLeft, gains_.masterRight,
                           int16Output_.data() + 2 * offset, clip_);
            break;
        case OutputForm::Float:
            ConvertToFloat(masterLeft_.data(), masterRight_.data(), frames, gains_.masterLeft, gains_.masterRight,
                           floatLeft_.data() + offset, floatRight_.data() + offset, clip_);
            break;
    }
}

}  // namespace velmoran
