#pragma once
// The transport: turns tempo, shuffle and signature into samples per tick and drives the
// song forward by exactly the frames the output asks for. It owns the play position, the
// play modes (segment, song, loop through a selection), the queued segment and knob
// recording, and decides when a step's notes and a tick's controller events are due.
//
// Render() is the one entry point of the engine: it cuts a device buffer into chunks that
// never cross a tick boundary and hands each chunk to the mixer through TransportClient.
// The client (the engine) owns voices, effects and the mix; the transport owns time.

#include <cstdint>

#include "engine/ChangeNotices.h"
#include "engine/LiveGains.h"
#include "engine/Timing.h"
#include "host/TVSTHost.h"
#include "song/Song.h"

namespace velmoran {

// What the transport asks of the rest of the engine.
class TransportClient {
public:
    virtual ~TransportClient() = default;
    // Every sounding sequenced voice counts its note length down by one step.
    virtual void CountdownStep() = 0;
    // Gate, effects-idle flag and the notes of one channel at a step start.
    virtual void DispatchChannelStep(int channel, int measure, int step) = 0;
    // While stopped: voices count down once per buffer and are released when due.
    virtual void StoppedPass() = 0;
    // Mixes `frames` frames into the output, starting `offset` frames into the buffer.
    virtual void MixChunk(int offset, int frames) = 0;
    // After each chunk: events delivered to instruments leave their queues.
    virtual void AfterChunk() = 0;
    virtual void ResetAllEffects() = 0;
    virtual void SilenceAllVoices() = 0;
    // Song mode moves on to another arrangement entry: the instruments of the segment left
    // behind must not keep notes sounding.
    virtual void LeaveSegment(int segment) = 0;
    // The delay lines follow the tempo.
    virtual void ApplyDelaySettingsAll() = 0;
    // A freeze or a render to a file has ended: what it left in the output must not reach
    // the next live buffer.
    virtual void ClearOutput() = 0;
    // What the transport changed in the song or in its own state on the render's thread,
    // for whoever shows it. Must neither block nor allocate.
    virtual void Changed(const ChangeNotice&) {}
};

class Transport {
public:
    Transport(Song& song, TVSTHost& host, LiveGains& gains, TransportClient& client);

    // ---- timing
    // After a tempo, shuffle, rate or signature change and after loading a song.
    void RecomputeTiming(double sampleRate);
    const TimingTable& Timing() const { return timing_; }
    double SampleRate() const { return sampleRate_; }

    // ---- the render call: one device buffer of `frames` (at most 4096) frames
    void Render(int frames);
    // The device side of a buffer: keeps the recording position, advances the plug-ins'
    // sample position, then renders. The live outputs and file rendering call this.
    void DeviceCycle(int frames);

    // ---- commands
    void Play();
    void Pause();
    void Rewind();
    void SelectSegment(int index);
    void SetSongMode(bool on);
    void SetLoop(bool on) { loop_ = on; }
    void SetSelection(int startStep, int endStep);  // absolute steps, end exclusive; -1 = none
    int SelectionStart() const { return selectionStart_; }
    int SelectionEnd() const { return selectionEnd_; }
    // Moves the play position to `measure` and `step` (the step made even, the tick at its
    // start); playback goes on from there.
    void Locate(int measure, int step);
    void SetRecordMode(bool on);
    // A knob of `channel` moved (controller -7 volume, -10 pan, else a parameter index):
    // starts or keeps recording it while playing in record mode.
    void KnobMoved(int channel, int controller);
    // A controller value that arrived from outside (MIDI input): while playing in record mode
    // it is written as a controller event at the current step.
    void RecordIncomingController(int channel, int controller, double value);
    // Freezing and rendering run the sequence without Play's resets (they rewound already);
    // stopping clears the output they left.
    void StartOffline() { playing_ = true; }
    void StopOffline() {
        playing_ = false;
        client_.ClearOutput();
    }
    // Tells the transport a freeze of `channel` runs (-1: none).
    void SetFreezingChannel(int channel) { freezingChannel_ = channel; }

    // ---- state for the views and the other parts of the engine
    bool Playing() const { return playing_; }
    bool SongMode() const { return songMode_; }
    bool Loop() const { return loop_; }
    bool RecordMode() const { return recordMode_; }
    bool OverviewMode = false;
    int EditorStartMeasure = 0;
    int EditorStartOffset = 0;
    int QueuedSegment() const { return queuedSegment_; }
    int ArrangementPosition() const { return arrangementPosition_; }
    int Measure() const { return measure_; }
    int Step() const { return step_; }
    int Tick() const { return tick_; }
    std::int32_t SamplePosition() const { return samplePosition_; }
    int RecordedController() const { return recordedController_; }
    int RecordedChannel() const { return recordedChannel_; }
    int FreezingChannel() const { return freezingChannel_; }
    // Seconds of the song played so far, for the song-mode time display: earlier entries
    // count as the song duration counts them (an empty segment adds nothing).
    long ElapsedSeconds() const;
    // The recording position kept after each device buffer (absolute step).
    int RecordingStep() const { return recordingStep_; }

    // Position reset: `toStart` goes to the segment start; `restore` hands the segment's
    // stored plug-in states back.
    void ResetPosition(bool toStart, bool restore);

private:
    void ApplyQueuedSegment();
    void DispatchStep();
    void AdvanceTick();
    void AdvanceStep();
    void ApplyEventsAt(int measure, int tick);
    void ApplyEvent(const ControllerEvent& event);
    void RecordController();
    void StopRecording() { recordedController_ = kNoRecording; }
    void RecomputeMeasuresBeforeEntry();
    // Tells the client once per buffer which channels got recorded events.
    void PostRecordedEvents();
    Segment& Current() { return song_.Current(); }

    static constexpr int kNoRecording = -10000;
    static constexpr int kRecordingTicks = 32;

    Song& song_;
    TVSTHost& host_;
    LiveGains& gains_;
    TransportClient& client_;
    TimingTable timing_;
    double sampleRate_ = 44100.0;

    bool playing_ = false;
    bool songMode_ = false;
    bool loop_ = false;
    bool recordMode_ = false;
    int queuedSegment_ = -1;
    int arrangementPosition_ = 0;
    int measure_ = 0;
    int step_ = 0;
    int tick_ = 0;
    std::int32_t samplesLeftInTick_ = 0;
    bool stepPending_ = true;
    std::int32_t samplePosition_ = 0;
    int selectionStart_ = -1;
    int selectionEnd_ = -1;
    bool segmentHasEvents_ = false;
    int recordedController_ = kNoRecording;
    int recordedChannel_ = -1;
    int recordingCountdown_ = 0;
    int freezingChannel_ = -1;
    int measuresBeforeEntry_ = 0;
    int recordingStep_ = 0;
    std::uint16_t recordedEventChannels_ = 0;  // bit c: channel c got events in this buffer
};

}  // namespace velmoran
