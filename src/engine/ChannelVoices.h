#pragma once
// Channel voices: turn the notes of a segment's ten channels into sound, one channel at a
// time. Drum and sampler channels play samples through a pool of 128 voices shared by all
// channels; instrument channels turn notes into MIDI events queued per channel and handed to
// the instrument just before it renders, and keep a voice per sounding note so that each
// gets its note-off in time. Each channel also has a rhythmic gate that the mixer applies.
//
// The song is passed into every call; the engine keeps no copy of it. The transport and
// the mixer drive it:
//   per device buffer:  DrainLiveInput at the start; StoppedPass while stopped;
//   per step (playing): CountDownStep once, then for each channel Gate(c).SetForStep and,
//                       when TakesNotes, StartStepNotes;
//   per chunk:          RenderChannel for each channel, then AfterChunk;
//   on commands:        SilenceAll (pause, panic, segment changes, freezing), ResetGates and
//                       ResetArpeggiators (with the other channel effects), FreeVoicesOfSample.
//
// Threads: everything here runs on whichever thread holds the engine (the render, or an edit
// with the engine locked). The only calls from other threads are LiveInput's NoteOn and
// NoteOff, one producer thread per source; their notes act when the render drains them.

#include <array>
#include <cstdint>

#include "common/Prompts.h"
#include "engine/Arpeggiator.h"
#include "engine/ChangeNotices.h"
#include "engine/EventQueue.h"
#include "engine/GateMasks.h"
#include "engine/InstrumentChannel.h"
#include "engine/LiveInput.h"
#include "engine/SampleVoices.h"
#include "engine/Timing.h"
#include "engine/VoicePool.h"
#include "song/Song.h"

namespace velmoran {

// Each source of live notes is one producer thread.
enum class LiveSource {
    Keyboard,    // the user-interface thread: the computer keyboard and the drum pads
    MidiInput,   // the MIDI input callback
    PluginMidi,  // MIDI that instruments send back to the host (from the render)
};
inline constexpr int kLiveSources = 3;

// What the transport knows when a buffer starts, for the live notes drained then.
struct LiveContext {
    int activeChannel = 0;   // the channel of notes sent to channel -1
    bool playing = false;
    bool recordMode = false;
    int recordingStep = 0;   // the recording position (absolute step): where the previous buffer ended
    ChangeQueue* notices = nullptr;  // told of every recorded note
};

// Takes the controller moves of the live sources when the render drains them.
class LiveControllerHandler {
public:
    // `value` is 0.0..1.0.
    virtual void ControllerIn(int controller, double value) = 0;

protected:
    ~LiveControllerHandler() = default;
};

class ChannelVoices {
public:
    ChannelVoices();
    ChannelVoices(const ChannelVoices&) = delete;
    ChannelVoices& operator=(const ChannelVoices&) = delete;

    // The output sample rate; before rendering, and whenever it changes.
    void Prepare(double outputRate);

    // Whether the step dispatch starts a channel's notes: drum channels always, sampler
    // channels with a default sample, instrument channels with an instrument.
    static bool TakesNotes(const Channel& channel);

    // ---- per device buffer
    // Applies the live notes queued since the previous buffer, source by source; controller
    // moves go to `controllers` (dropped without one).
    void DrainLiveInput(Song& song, int segment, const LiveContext& context,
                        LiveControllerHandler* controllers = nullptr);
    // While stopped, once per buffer: countdowns go down, gates switch off, and channels that
    // are neither frozen nor muted release their notes that are due.
    void StoppedPass(Song& song, int segment);

    // ---- per step, while playing
    // Every sounding sequenced note has one step less to go. Once per step, before the
    // channels' StartStepNotes.
    void CountDownStep();
    // Releases the channel's notes that are due, then (while playing) starts its notes at
    // (measure, step). `timing` gives the step lengths that fit-to-length notes use.
    void StartStepNotes(Song& song, int segment, int channel, int measure, int step, bool playing,
                        const TimingTable& timing);
    ChannelGate& Gate(int channel) { return gates_[channel]; }

    // ---- per chunk
    // Renders a channel's voices or instrument into `left` and `right` (frames <= 4096) and
    // returns the sides to mix: 0, 1 (mono, in the left buffer) or 2. A muted channel still
    // renders but yields 0 unless a freeze runs. Frozen channels are the mixer's business.
    int RenderChannel(Song& song, int segment, int channel, float* left, float* right, int frames,
                      bool freezeRunning, Prompts& log);
    // After every chunk: drops the events the instruments received.
    void AfterChunk();

    // ---- commands
    // Panic: frees every voice and held arpeggio note, empties every queue, and sends the
    // note-offs of sounding instrument notes to their instruments at once.
    void SilenceAll(Song& song, int segment);
    // The segment is being left while its instruments still sound: their notes are ended
    // at once, so no instrument of that segment keeps a note hanging. Sample voices ring on.
    void ReleaseInstrumentNotes(Song& song, int segment);
    // Frees the sample voices playing sample `index` (before the sample is removed).
    void FreeVoicesOfSample(int index);
    void ResetGates();
    void ResetArpeggiators(Song& song, int segment);

    // ---- live input (any thread: one producer per source)
    LiveInput& Live(LiveSource source) { return live_[static_cast<std::size_t>(source)]; }

    // ---- state, for the display and for tests
    const VoicePool& Voices() const { return voices_; }
    const EventQueue& Queue(int channel) const { return queues_[static_cast<std::size_t>(channel)]; }
    EventQueue& Queue(int channel) { return queues_[static_cast<std::size_t>(channel)]; }
    const Arpeggiator& Arpeggios() const { return arpeggiator_; }

private:
    struct Press {
        bool held = false;
        std::int32_t step = 0;  // absolute step of the key press
        std::int32_t velocity = 0;
    };

    // Releases the channel's notes whose countdown has reached 0.
    void ReleaseCheck(int channel);
    void StartSampleNotes(Song& song, int segment, int channel, int measure, int step, const TimingTable& timing);
    void StartInstrumentNotes(Song& song, int segment, int channel, int measure, int step, bool playing);
    // Takes a voice for an instrument note and queues its note-on; false when either is full.
    bool SoundInstrumentNote(int channel, int note, int velocity, int countdown);
    void LiveNoteOn(Song& song, int segment, int channel, int note, int velocity, const LiveContext& context);
    void LiveNoteOff(Song& song, int segment, int channel, int note, const LiveContext& context);

    SampleVoices samples_;
    VoicePool voices_;
    Arpeggiator arpeggiator_;
    std::array<EventQueue, limits::kChannels> queues_;
    std::array<ChannelGate, limits::kChannels> gates_;
    InstrumentChannel instrument_;
    std::array<LiveInput, kLiveSources> live_;
    std::array<std::array<Press, limits::kSamples>, limits::kChannels> presses_{};
    std::array<NoteEvent, voice_limits::kStepNotes> stepNotes_{};
};

}  // namespace velmoran
