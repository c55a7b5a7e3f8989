#pragma once
// The sequencer engine: the transport, the channel voices, the built-in effects, the
// effect plug-in slots and the master bus, mixed into the output form of the moment.
//
// One render call per device buffer (RenderBuffer): live notes queued since the last call
// start first, then the transport cuts the buffer into chunks that never cross a tick and
// the mixer renders each chunk: every channel, its built-in effects (flanger, gate, reverb,
// pan, delay) and effect plug-ins, its live volume into the master bus, the master
// plug-ins, and the conversion. No allocation, lock or file access happens in there.

#include <cstdint>
#include <mutex>
#include <vector>

#include "common/Prompts.h"
#include "engine/ChangeNotices.h"
#include "engine/ChannelVoices.h"
#include "engine/ControllerInput.h"
#include "engine/EffectBank.h"
#include "engine/EffectSlots.h"
#include "engine/LiveGains.h"
#include "engine/OutputConversion.h"
#include "engine/PlayState.h"
#include "engine/Transport.h"
#include "host/TVSTHost.h"
#include "song/Song.h"

namespace velmoran {

class Engine final : public TransportClient {
public:
    static constexpr int kMaxFrames = 4096;

    Engine(Song& song, TVSTHost& host, Prompts& log);

    // The output rate: timing tables, delay lines, voices. Before the first render and
    // whenever the rate, tempo, shuffle or signature change.
    void Prepare(double sampleRate);

    // Renders one device buffer of `frames` (at most 4096) in the current output form.
    void RenderBuffer(int frames);
    // The last buffer: interleaved 16-bit (Int16 and Freeze forms), or one float block per
    // side (Float form).
    const std::int16_t* Int16Output() const { return int16Output_.data(); }
    const float* FloatOutput(int side) const { return side == 0 ? floatLeft_.data() : floatRight_.data(); }

    OutputForm Form = OutputForm::Int16;
    SlotMode Slots = SlotMode::Playback;  // Rendering while rendering to a file
    bool ProcessMutedChannels = true;     // the setting of that name
    int ActiveChannel = 0;                // receives live notes sent to channel -1

    // ---- song-wide settings. Whoever calls these holds the engine lock and has dealt with
    // frozen channels (their audio would no longer fit the new timing).
    // A typed tempo: 50..200 is taken, anything else ignored; false when ignored.
    bool SetTempo(int bpm);
    // The shuffle slider (0..1): shuffle = round(position × 45).
    bool SetShuffle(double position);
    // The master volumes, stored and heard at once.
    void SetMasterVolumes(double left, double right);
    // The song's tempo, shuffle, signature or master volumes were replaced as a whole (undo,
    // redo): timing, delay lines and master gains follow.
    void SongHeaderChanged();

    // ---- channel strip controls, on the current segment's channel `c`; slider positions
    // run 0..1. Each returns the value the window's value display shows (value × 100, or
    // the mode for the delay mode).
    int SetReverb(int c, double position);
    int SetDelayAmount(int c, double position);
    int SetDelayFeedback(int c, double position);
    int SetDelayMode(int c, double position);  // the slider snaps to mode / 10
    int SetFlanger(int c, double position);
    int SetFlangerFrequency(int c, double position);
    int SetPan(int c, double position);      // snaps to 0.5 around the middle
    int SetVolume(int c, double position);   // the volume sliders run upside down
    void SetMuted(int c, bool muted);
    void SetGate(int c, int mask);           // -1 or 0..10
    // Releasing any effect control: the channel's effects may idle again.
    void EffectControlReleased(int c);
    // Channel `c` of the current segment was replaced as a whole (undo, redo): its delay and
    // flanger settings, live volume and pan and idle flag follow the stored values.
    void StripChanged(int c);

    // What the render changed (recorded notes and events, the queued segment applied, the
    // song-end pause, segment lengths), drained on the user-interface thread.
    ChangeQueue& notices() { return notices_; }
    // The play position and levels as of the last buffer rendered.
    PlayState& playState() { return playState_; }

    // Held by whoever changes what the render reads (the edit path); the live outputs only
    // try it, and render silence while an edit holds it.
    std::mutex& Lock() { return lock_; }

    Transport& transport() { return transport_; }
    ChannelVoices& voices() { return voices_; }
    EffectBank& effects() { return bank_; }
    LiveGains& gains() { return gains_; }
    ClipIndicator& clip() { return clip_; }
    // Controller moves of the MIDI input (MIDI learn), applied when the render drains them.
    ControllerInput& controllers() { return controllers_; }

    // MIDI an instrument sent to the host (its event list): notes for other channels,
    // played from the next buffer. Wired to every instrument by the plug-in loader.
    void InstrumentMidiIn(TVSTPlugIn& sender, const void* events);

    // ---- TransportClient
    void CountdownStep() override;
    void DispatchChannelStep(int channel, int measure, int step) override;
    void StoppedPass() override;
    void MixChunk(int offset, int frames) override;
    void AfterChunk() override;
    void ResetAllEffects() override;
    void SilenceAllVoices() override;
    void LeaveSegment(int segment) override;
    void ApplyDelaySettingsAll() override;
    void ClearOutput() override;
    void Changed(const ChangeNotice& notice) override { notices_.Post(notice); }

private:
    void PublishPlayState();
    Channel& Strip(int c) { return song_.Current().channels[c]; }
    int RenderFrozen(const Channel& channel, float* left, float* right, int frames);
    void Convert(int offset, int frames);

    Song& song_;
    Prompts& log_;
    std::mutex lock_;
    LiveGains gains_;
    ChannelVoices voices_;
    EffectBank bank_;
    EffectSlots slots_;
    Transport transport_;
    ControllerInput controllers_{song_, transport_};
    ClipIndicator clip_;
    ChangeQueue notices_;
    PlayState playState_;
    long long buffers_ = 0;
    std::vector<float> masterLeft_, masterRight_, channelLeft_, channelRight_;
    std::vector<std::int16_t> int16Output_;
    std::vector<float> floatLeft_, floatRight_;
};

}  // namespace velmoran
