/*
 * Turns a segment's channel notes into sound. Sample notes take a voice from the shared pool and
 * are started by SampleVoices, while instrument notes also take a voice but reach the plug-in as
 * note-ons queued in the channel's EventQueue. Each voice carries a countdown that CountDownStep
 * or StoppedPass lowers; ReleaseCheck then fades a due sample voice or queues an instrument
 * note-off. Live notes from the three LiveInput rings are drained at the start of a buffer and, in
 * record mode, written into the note list on release using the press remembered in presses_.
 */
#include "engine/ChannelVoices.h"

#include <algorithm>
#include <span>

#include "engine/PitchTable.h"

namespace velmoran {

namespace {
// Live notes at or above this are dropped on sampler and instrument channels; drum channels use
// the key as a sample number instead.
constexpr int kMidiNotes = 128;
// The envelope value ReleaseCheck gives a sample voice when it releases it.
constexpr float kReleaseEnvelope = 0.97f;
constexpr int kLivePitch = 60;  // drum pads play their sample at its own pitch
}  // namespace

// The pitch table is built here rather than on the render's first note.
ChannelVoices::ChannelVoices() { PitchTable::Get(); }

void ChannelVoices::Prepare(double outputRate) { samples_.Prepare(outputRate); }

bool ChannelVoices::TakesNotes(const Channel& channel) {
    switch (channel.kind) {
    case ChannelKind::Drum: return true;
    case ChannelKind::Sampler: return channel.sampleOrProgram >= 0;
    case ChannelKind::Vsti: return channel.plugin != nullptr;
    }
    // Reached only for a kind value outside the three listed.
    return false;
}

// ---- per device buffer

void ChannelVoices::DrainLiveInput(Song& song, int segment, const LiveContext& context,
                                   LiveControllerHandler* controllers) {
    // The sources are drained in array order: keyboard, MIDI input, then plug-in MIDI.
    for (LiveInput& input : live_) {
        input.Drain([&](const LiveNote& live) {
            if (live.controller) {
                // Velocity becomes the controller value: 127 gives 1.0, and 64 about 0.504.
                if (controllers != nullptr) controllers->ControllerIn(live.note, live.velocity / 127.0);
                return;
            }
            // Notes sent to channel -1 follow the transport's active channel.
            const int channel = live.channel < 0 ? context.activeChannel : live.channel;
            // Also drops the note when the active channel itself is out of range.
            if (channel < 0 || channel >= limits::kChannels) return;
            if (live.on) LiveNoteOn(song, segment, channel, live.note, live.velocity, context);
            else LiveNoteOff(song, segment, channel, live.note, context);
        });
    }
}

// LiveNoteOff sets a countdown of 1, so while stopped a released key becomes due after this
// once-per-buffer count-down.
void ChannelVoices::StoppedPass(Song& song, int segment) {
    voices_.CountDown();
    for (int c = 0; c < limits::kChannels; ++c) {
        const Channel& channel = song.At(segment).channels[c];
        // A frozen channel is skipped entirely: neither its gate nor its voices are touched.
        if (channel.frozen) continue;
        gates_[c].SwitchOff();
        // Muted channels, and channels that take no notes, keep their due voices while stopped.
        if (!channel.muted && TakesNotes(channel)) ReleaseCheck(c);
    }
}

// ---- per step

void ChannelVoices::CountDownStep() { voices_.CountDown(); }

void ChannelVoices::ReleaseCheck(int channel) {
    for (Voice& v : voices_.All()) {
        // Live instrument notes carry countdown -1 and are never due here until LiveNoteOff sets
        // them to 1.
        if (!v.active || v.channel != channel || v.countdown != 0) continue;
        if (v.sample >= 0) {
            // The voice stays active; countdown -1 keeps it from being released a second time.
            v.envelope = kReleaseEnvelope;
            v.countdown = -1;  // released: nothing left to count
        } else if (queues_[channel].NoteOff(v.note)) {
            v.active = false;
        }
        // An instrument note whose note-off finds the queue full stays due and is retried at
        // the next check, rather than hanging in the instrument.
    }
}

void ChannelVoices::StartStepNotes(Song& song, int segment, int channel, int measure, int step, bool playing,
                                   const TimingTable& timing) {
    const Channel& ch = song.At(segment).channels[channel];
    // Releasing first means this step's note-offs are queued before its note-ons.
    ReleaseCheck(channel);
    // Instrument channels run even while not playing, so a running arpeggiator keeps stepping.
    if (ch.kind == ChannelKind::Vsti) StartInstrumentNotes(song, segment, channel, measure, step, playing);
    else if (playing) StartSampleNotes(song, segment, channel, measure, step, timing);
}

void ChannelVoices::StartSampleNotes(Song& song, int segment, int channel, int measure, int step,
                                     const TimingTable& timing) {
    const Segment& s = song.At(segment);
    // StartingAt fills stepNotes_ and returns how many notes start at (measure, step).
    const int count = notes::StartingAt(s.notes[channel], measure, step, stepNotes_);
    for (const NoteEvent& note : std::span(stepNotes_.data(), static_cast<std::size_t>(count))) {
        const int free = voices_.LowestFree();
        // Once the pool is full, the rest of this step's notes are dropped.
        if (free < 0) return;
        const int sample = SampleVoices::Resolve(song, note.sample, s.channels[channel].sampleOrProgram);
        // A note whose sample does not resolve is skipped, but later notes are still tried.
        if (sample < 0) continue;
        samples_.StartSequenced(voices_[free], note, sample, song.samples[sample], channel, timing);
    }
}

void ChannelVoices::StartInstrumentNotes(Song& song, int segment, int channel, int measure, int step,
                                         bool playing) {
    Segment& s = song.At(segment);
    Channel& ch = s.channels[channel];
    if (playing) {
        const int count = notes::StartingAt(s.notes[channel], measure, step, stepNotes_);
        for (const NoteEvent& note : std::span(stepNotes_.data(), static_cast<std::size_t>(count))) {
            // Only notes without a sample (-1) go to the instrument.
            if (note.sample != -1) continue;
            if (ch.arpeggiatorOn) arpeggiator_.Hold(channel, note.pitch, note.velocity, note.length);
            else SoundInstrumentNote(channel, note.pitch, note.velocity, note.length);
        }
    }
    if (!ch.arpeggiatorOn) return;
    // The arpeggiator counts down and steps on every step while it is on, playing or not.
    arpeggiator_.CountDown(channel);
    if (const auto arpeggio = arpeggiator_.Step(ch.arpeggiator, channel, step))
        SoundInstrumentNote(channel, arpeggio->pitch, arpeggio->velocity, arpeggio->length);
}

bool ChannelVoices::SoundInstrumentNote(int channel, int note, int velocity, int countdown) {
    const int free = voices_.LowestFree();
    // The voice is checked first, so a note-on is queued only when a voice exists to end it later.
    // If the queue is full, no voice is taken.
    if (free < 0 || !queues_[channel].NoteOn(note, velocity)) return false;
    Voice v;
    v.active = true;
    v.sample = -1;
    v.note = note;
    v.channel = channel;
    v.countdown = countdown;
    // For an instrument voice, gain holds the raw velocity.
    v.gain = velocity;
    voices_[free] = v;
    return true;
}

// ---- per chunk

int ChannelVoices::RenderChannel(Song& song, int segment, int channel, float* left, float* right, int frames,
                                 bool freezeRunning, Prompts& log) {
    // The frame count is held to 0..kMaxBlock, whatever the caller passes.
    frames = std::clamp(frames, 0, voice_limits::kMaxBlock);
    Channel& ch = song.At(segment).channels[channel];
    int sides = 2;
    // Sample channels always yield two sides; the instrument reports its own count.
    if (ch.kind == ChannelKind::Vsti) sides = instrument_.Render(ch, queues_[channel], left, right, frames, log);
    else SampleVoices::RenderChannel(voices_, song, channel, left, right, frames);
    // The channel is rendered before the mute check, so muting only changes the side count
    // returned, and a running freeze still hears muted channels.
    return ch.muted && !freezeRunning ? 0 : sides;
}

void ChannelVoices::AfterChunk() {
    for (EventQueue& queue : queues_) queue.DropDelivered();
}

// ---- commands

void ChannelVoices::ReleaseInstrumentNotes(Song& song, int segment) {
    Segment& s = song.At(segment);
    std::array<bool, limits::kChannels> noteOffs{};
    for (Voice& v : voices_.All()) {
        // Voices with an out-of-range channel are left as they are.
        if (!v.active || v.channel < 0 || v.channel >= limits::kChannels) continue;
        if (s.channels[v.channel].kind != ChannelKind::Vsti) continue;
        // The voice is freed even when its note-off does not fit in the queue.
        v.active = false;
        if (queues_[v.channel].NoteOff(v.note)) noteOffs[v.channel] = true;
    }
    for (int c = 0; c < limits::kChannels; ++c) {
        if (!noteOffs[c]) continue;
        // Note-offs are delivered at once, then the queue is cleared, dropping any note-ons it
        // still held; queues without a note-off keep their events.
        if (s.channels[c].plugin != nullptr) queues_[c].Deliver(*s.channels[c].plugin);
        queues_[c].Clear();
    }
}

void ChannelVoices::SilenceAll(Song& song, int segment) {
    Segment& s = song.At(segment);
    // Emptying the queues first drops pending note-ons and leaves room for the note-offs below.
    for (EventQueue& queue : queues_) queue.Clear();
    std::array<bool, limits::kChannels> noteOffs{};
    for (Voice& v : voices_.All()) {
        if (!v.active) continue;
        v.active = false;
        // A voice with an out-of-range channel is freed but sends nothing.
        if (v.channel < 0 || v.channel >= limits::kChannels) continue;
        if (s.channels[v.channel].kind == ChannelKind::Vsti && queues_[v.channel].NoteOff(v.note))
            noteOffs[v.channel] = true;
    }
    for (int c = 0; c < limits::kChannels; ++c) {
        if (noteOffs[c] && s.channels[c].plugin != nullptr) queues_[c].Deliver(*s.channels[c].plugin);
        // Every queue ends empty, including those of channels without a plug-in.
        queues_[c].Clear();
    }
    arpeggiator_.Clear();
}

void ChannelVoices::FreeVoicesOfSample(int index) {
    for (Voice& v : voices_.All())
        if (v.active && v.sample == index) v.active = false;
}

void ChannelVoices::ResetGates() {
    for (ChannelGate& gate : gates_) gate.Reset();
}

void ChannelVoices::ResetArpeggiators(Song& song, int segment) {
    // Resets only the arpeggiator settings stored in that segment's channels; notes held in
    // arpeggiator_ stay until SilenceAll.
    for (Channel& channel : song.At(segment).channels) arpeggio::Reset(channel.arpeggiator);
}

// ---- live notes

void ChannelVoices::LiveNoteOn(Song& song, int segment, int channel, int note, int velocity,
                               const LiveContext& context) {
    const Channel& ch = song.At(segment).channels[channel];
    if (ch.kind != ChannelKind::Drum && note >= kMidiNotes) return;
    // The press is remembered before any sound starts, so a key that found no voice or sample is
    // still recorded on release.
    presses_[channel][note] = {true, context.recordingStep, velocity};
    switch (ch.kind) {
    case ChannelKind::Vsti:
        // Without an instrument nothing would hear the note, or ever release its voice.
        if (ch.plugin != nullptr) SoundInstrumentNote(channel, note, velocity, -1);
        break;
    case ChannelKind::Sampler:
    case ChannelKind::Drum: {
        const bool drum = ch.kind == ChannelKind::Drum;
        const int sample =
            drum ? SampleVoices::Resolve(song, note, -1) : SampleVoices::Resolve(song, -1, ch.sampleOrProgram);
        const int free = voices_.LowestFree();
        if (sample < 0 || free < 0) break;
        // Drums play at kLivePitch, while a sampler plays the key as the pitch.
        samples_.StartLive(voices_[free], sample, song.samples[sample], channel, drum ? kLivePitch : note, velocity);
        break;
    }
    }
}

void ChannelVoices::LiveNoteOff(Song& song, int segment, int channel, int note, const LiveContext& context) {
    Segment& s = song.At(segment);
    const Channel& ch = s.channels[channel];
    const bool drum = ch.kind == ChannelKind::Drum;
    if (!drum && note >= kMidiNotes) return;
    for (Voice& v : voices_.All())
        if (v.active && v.channel == channel && (drum ? v.sample == note : v.note == note)) v.countdown = 1;

    Press& press = presses_[channel][note];
    // A release without a remembered press (its press came before the program started
    // listening) has nothing to record.
    if (!press.held) return;
    // The press is cleared even when nothing is recorded.
    press.held = false;
    if (!context.recordMode || !context.playing) return;
    // With 16 steps per measure, a press at absolute step 37 lands at measure 2, step 5.
    const int measure = press.step / song.stepsPerMeasure;
    const int step = press.step % song.stepsPerMeasure;
    NoteList& list = s.notes[channel];
    bool added;
    if (drum) {
        added = notes::Add(list, measure, step, -1, false, -1, note, press.velocity, kLivePitch);
    } else {
        // A key pressed and released within one buffer gives length 0, stored as 1.
        const int length = context.recordingStep - press.step;
        if (length < 0) return;  // released after the segment wrapped
        added = notes::Add(list, measure, step, std::max(length, 1), false, -1, -1, press.velocity, note);
    }
    // Notices are posted only for notes Add accepted, and only when a queue was given.
    if (added && context.notices)
        context.notices->Post({Change::Notes, static_cast<std::int16_t>(segment), static_cast<std::int8_t>(channel)});
}

}  // namespace velmoran
