/*
 * Moves the song position forward by the frames each device buffer asks for and decides when steps
 * and ticks are due. Render cuts a buffer into chunks that end at tick boundaries. Each finished
 * tick runs AdvanceTick, which calls AdvanceStep once per step's worth of ticks and sets
 * stepPending_. The next pass then dispatches that step's notes, applying a queued segment first
 * at step 0. Play, Rewind, SelectSegment and ApplyQueuedSegment reposition through ResetPosition,
 * which also reloads gains, programs and controller events.
 */
#include "engine/Transport.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/PluginLoader.h"
#include "host/SegmentPluginStates.h"

namespace velmoran {

Transport::Transport(Song& song, TVSTHost& host, LiveGains& gains, TransportClient& client)
    : song_(song), host_(host), gains_(gains), client_(client) {
    timing_ = ComputeTiming(sampleRate_, song_.tempo, song_.shuffle, song_.stepsPerMeasure);
    samplesLeftInTick_ = timing_.tickLength[0];
}

void Transport::RecomputeTiming(double sampleRate) {
    sampleRate_ = sampleRate;
    timing_ = ComputeTiming(sampleRate, song_.tempo, song_.shuffle, song_.stepsPerMeasure);
    client_.ApplyDelaySettingsAll();
    host_.SetSampleRate(static_cast<float>(sampleRate));
    host_.SetTempo(static_cast<float>(song_.tempo));
    TVstTimeInfo& time = host_.VstTimeInfo();
    time.SetPpqPos(0);
    time.SetSamplePos(0);
    time.SetSmpteOffset(0);
    time.SetSmpteFrameRate(0);
    time.SetSamplesToNextClock(0);
    time.SetCycleStartPos(0);
    time.SetBarStartPos(0);
    time.SetCycleEndPos(timing_.total);  // four quarter notes, whatever the signature
    // Numerator 4 for 32 steps, 3 for 24.
    time.SetTimeSignature(song_.stepsPerMeasure / 8, 4);
}

void Transport::Render(int frames) {
    int offset = 0;
    int remaining = frames;
    while (remaining > 0) {
        int chunk;
        if (playing_) {
            // A step is dispatched before any of its frames are mixed; a queued segment takes over
            // only at a measure's first step.
            if (stepPending_) {
                if (step_ == 0 && queuedSegment_ >= 0) ApplyQueuedSegment();
                DispatchStep();
            }
            // A zero-length tick still takes one frame, so the loop always progresses.
            if (samplesLeftInTick_ <= 0) samplesLeftInTick_ = std::max(timing_.tickLength[tick_], 1);
            chunk = std::min(samplesLeftInTick_, remaining);
            samplesLeftInTick_ -= chunk;
        } else {
            chunk = remaining;
            client_.StoppedPass();
        }
        remaining -= chunk;
        client_.MixChunk(offset, chunk);
        offset += chunk;
        samplePosition_ += chunk;
        // The tick advances only after its last frame is mixed.
        if (playing_ && samplesLeftInTick_ == 0) AdvanceTick();
        client_.AfterChunk();
    }
}

void Transport::DeviceCycle(int frames) {
    // Taken before rendering: the position the buffer starts at.
    recordingStep_ = AbsoluteStep(measure_, step_, song_.stepsPerMeasure);
    TVstTimeInfo& time = host_.VstTimeInfo();
    time.SetSamplePos(time.SamplePos() + frames);
    Render(frames);
    PostRecordedEvents();
}

void Transport::PostRecordedEvents() {
    if (recordedEventChannels_ == 0) return;
    // One notice per flagged channel for the current segment; the bits then clear for the next
    // buffer.
    for (int c = 0; c < limits::kChannels; ++c)
        if (recordedEventChannels_ & (1u << c))
            client_.Changed({Change::Events, static_cast<std::int16_t>(song_.currentSegment), static_cast<std::int8_t>(c)});
    recordedEventChannels_ = 0;
}

void Transport::DispatchStep() {
    client_.CountdownStep();
    if (step_ < song_.stepsPerMeasure) {
        // During a freeze only the channel being frozen plays; channels already frozen never
        // dispatch.
        for (int c = 0; c < limits::kChannels; ++c) {
            if (freezingChannel_ >= 0 && c != freezingChannel_) continue;
            if (Current().channels[c].frozen) continue;
            client_.DispatchChannelStep(c, measure_, step_);
        }
    }
    // Rebuilt from the tables at every step so chunk sums cannot drift: measure 2, step 3 gives
    // twice samplesPerMeasure plus the first three step lengths.
    samplePosition_ = measure_ * timing_.samplesPerMeasure;
    for (int s = 0; s < step_; ++s) samplePosition_ += timing_.stepLength[static_cast<std::size_t>(s)];
    stepPending_ = false;
}

void Transport::AdvanceTick() {
    tick_ += 1;
    if (tick_ % limits::kTicksPerStep == 0) AdvanceStep();
    // 32 ticks per quarter note, the 128-tick table spanning four quarters.
    host_.VstTimeInfo().SetPpqPos(tick_ * 0.03125);
    gains_.masterLeft = song_.masterVolumeLeft;
    gains_.masterRight = song_.masterVolumeRight;
    if (tick_ >= TimingTable::kTicks) tick_ = 0;
    if (segmentHasEvents_) ApplyEventsAt(measure_, tick_);
    if (recordedController_ != kNoRecording) RecordController();
    samplesLeftInTick_ = timing_.tickLength[static_cast<std::size_t>(tick_)];
}

void Transport::AdvanceStep() {
    const int steps = song_.stepsPerMeasure;
    // Selection end is exclusive: with 8..16 and 32 steps, finishing step 15 jumps back to measure
    // 0, step 8.
    if (loop_ && selectionStart_ >= 0 && selectionEnd_ - 1 == AbsoluteStep(measure_, step_, steps)) {
        measure_ = selectionStart_ / steps;
        step_ = selectionStart_ % steps;
        // The tick follows the step it belongs to, so events after the jump stay in place.
        tick_ = step_ * limits::kTicksPerStep;
    } else {
        step_ += 1;
    }
    if (step_ >= steps) {
        step_ = 0;
        tick_ = 0;
        measure_ += 1;
        const int before = Current().length;
        const int length = song_.RecomputeSegmentLength(song_.currentSegment);
        if (length != before) client_.Changed({Change::Segments, static_cast<std::int16_t>(song_.currentSegment)});
        // Freezing and record mode never end the segment; the measure count runs past its length.
        if (measure_ >= length && freezingChannel_ < 0 && !recordMode_) {
            StopRecording();
            measure_ = 0;
            host_.VstTimeInfo().SetSamplePos(0);
            if (songMode_) {
                const int taken = arrangementPosition_;
                arrangementPosition_ += 1;
                // The bound test comes first so the arrangement is never read past its end; the
                // last entry, or a -1 after it, stops song playback.
                if (taken >= limits::kArrangementEntries - 1 || song_.arrangement[static_cast<std::size_t>(arrangementPosition_)] == -1) {
                    Pause();
                    queuedSegment_ = -1;
                    arrangementPosition_ = 0;
                    client_.Changed({Change::Transport});
                } else {
                    // Only queued: Render applies it at the next step 0.
                    queuedSegment_ = song_.arrangement[static_cast<std::size_t>(arrangementPosition_)];
                }
            }
        }
        segmentHasEvents_ = !Current().events.Empty();
    }
    stepPending_ = true;
}

void Transport::ApplyQueuedSegment() {
    if (!songMode_) client_.SilenceAllVoices();
    // The same segment again goes on playing its instruments: held and overlapping notes
    // carry over the boundary as within a segment.
    else if (queuedSegment_ != song_.currentSegment) client_.LeaveSegment(song_.currentSegment);
    StopRecording();
    // A queued index with no segment restarts the current one.
    song_.currentSegment = song_.HasSegment(queuedSegment_) ? queuedSegment_ : song_.currentSegment;
    queuedSegment_ = -1;
    ResetPosition(true, false);
    if (songMode_) RecomputeMeasuresBeforeEntry();
    client_.Changed({Change::Transport, static_cast<std::int16_t>(song_.currentSegment)});
}

void Transport::ResetPosition(bool toStart, bool restore) {
    if (toStart) {
        measure_ = tick_ = step_ = 0;
        // While playing the arrangement position is kept; song mode has just advanced it.
        if (!playing_) arrangementPosition_ = 0;
    } else if (!OverviewMode && !songMode_) {
        // The editor's start measure, one further when the view starts inside it, or 0 beyond the
        // segment; in overview or song mode the position stays.
        measure_ = EditorStartMeasure + (EditorStartOffset != 0 ? 1 : 0);
        if (measure_ >= Current().length) measure_ = 0;
        tick_ = step_ = 0;
    }
    TVstTimeInfo& time = host_.VstTimeInfo();
    time.SetPpqPos(tick_ * 0.03125);
    time.SetSamplePos(0);
    client_.ResetAllEffects();
    samplesLeftInTick_ = timing_.tickLength[static_cast<std::size_t>(tick_)];
    stepPending_ = true;

    Segment& segment = Current();
    gains_.masterLeft = song_.masterVolumeLeft;
    gains_.masterRight = song_.masterVolumeRight;
    for (int c = 0; c < limits::kChannels; ++c) {
        gains_.volume[static_cast<std::size_t>(c)] = segment.channels[c].volume;
        gains_.pan[static_cast<std::size_t>(c)] = segment.channels[c].pan;
        Channel& channel = segment.channels[c];
        // Only channels with program-change events are set back, to sampleOrProgram with negatives
        // taken as 0.
        if (channel.plugin && events::HasProgramChanges(segment.events, c))
            channel.plugin->SetProgramNr(std::max(channel.sampleOrProgram, 0));
    }
    if (restore) segment_plugins::RestoreForPlay(segment);
    segmentHasEvents_ = !segment.events.Empty();
    if (segmentHasEvents_) ApplyEventsAt(measure_, tick_);
}

void Transport::ApplyEventsAt(int measure, int tick) {
    std::array<ControllerEvent, limits::kMaxLookupResults> due;
    const int count = events::At(Current().events, measure, tick, recordedController_, recordedChannel_, due);
    for (int i = 0; i < count; ++i) ApplyEvent(due[static_cast<std::size_t>(i)]);
}

void Transport::ApplyEvent(const ControllerEvent& event) {
    if (event.channel >= limits::kChannels) return;
    const auto c = static_cast<std::size_t>(event.channel);
    TVSTPlugIn* plugin = Current().channels[c].plugin;
    switch (event.controller) {
        case controller::kPan: gains_.pan[c] = event.value; return;
        case controller::kVolume: gains_.volume[c] = event.value; return;
        case controller::kSkip: return;
        case controller::kProgramChange:
            if (plugin) {
                // Rounded, then clamped to the plug-in's programs: 7.5 becomes 8, and with 4
                // programs anything over 3 becomes 3; without programs it is 0.
                const std::int64_t last = std::max(plugin->numPrograms() - 1, 0);
                plugin->SetProgramNr(static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(event.value), 0, last)));
            }
            return;
        default:
            if (plugin && event.controller >= 0) plugin->SetParameter(event.controller, static_cast<float>(event.value));
    }
}

void Transport::RecordController() {
    const auto c = static_cast<std::size_t>(recordedChannel_);
    double value;
    // Volume and pan come from the live gains, others from the plug-in; with no plug-in nothing is
    // written and the countdown is not decremented, so recording goes on.
    if (recordedController_ == controller::kVolume) value = gains_.volume[c];
    else if (recordedController_ == controller::kPan) value = gains_.pan[c];
    else if (TVSTPlugIn* plugin = Current().channels[c].plugin) value = plugin->GetParameter(recordedController_);
    else return;
    // Only a successful write flags the channel for PostRecordedEvents.
    if (events::Set(Current().events, measure_, step_ * limits::kTicksPerStep + tick_ % limits::kTicksPerStep,
                    recordedChannel_, recordedController_, value))
        recordedEventChannels_ |= static_cast<std::uint16_t>(1u << c);
    segmentHasEvents_ = true;
    // Recording ends 32 ticks, one quarter note, after the last knob movement.
    if (--recordingCountdown_ <= 0) StopRecording();
}

void Transport::KnobMoved(int channel, int controllerIndex) {
    if (!playing_ || !recordMode_) return;
    // Only the first knob moved is recorded; any later movement, of it or another knob, restarts
    // the countdown.
    if (recordedController_ == kNoRecording) {
        recordedController_ = controllerIndex;
        recordedChannel_ = channel;
    }
    recordingCountdown_ = kRecordingTicks;
}

void Transport::RecordIncomingController(int channel, int controllerIndex, double value) {
    if (!playing_ || !recordMode_) return;
    // Written at the step's first tick; an out-of-range channel is written but not announced.
    if (events::Set(Current().events, measure_, step_ * limits::kTicksPerStep, channel, controllerIndex, value)) {
        segmentHasEvents_ = true;
        if (channel >= 0 && channel < limits::kChannels) recordedEventChannels_ |= static_cast<std::uint16_t>(1u << channel);
    }
}

void Transport::Play() {
    if (songMode_) {
        // An empty or missing entry rewinds the arrangement and leaves playback stopped.
        const int entry = song_.arrangement[static_cast<std::size_t>(arrangementPosition_)];
        if (entry == -1 || !song_.HasSegment(entry)) {
            arrangementPosition_ = 0;
            return;
        }
        SelectSegment(entry);
    }
    client_.ResetAllEffects();
    // In song mode the position is left where SelectSegment put it and only stored plug-in states
    // come back; otherwise playback starts at the editor start.
    ResetPosition(false, true);
    host_.VstTimeInfo().AddFlags(TVstTimeInfo::kPlaybackFlags);
    playing_ = true;
}

void Transport::Pause() {
    playing_ = false;
    StopRecording();
    segment_plugins::Snapshot(Current());
    host_.VstTimeInfo().RemoveFlags(TVstTimeInfo::kPlaybackFlags);
    client_.SilenceAllVoices();
    recordMode_ = false;
}

void Transport::Rewind() {
    ResetPosition(true, true);
    if (!songMode_) client_.SilenceAllVoices();
    EditorStartMeasure = 0;
    EditorStartOffset = 0;
}

void Transport::SelectSegment(int index) {
    if (!song_.HasSegment(index)) return;
    // While stopped the switch is immediate: the old segment's plug-ins resume first, and the
    // arrangement position survives the reset.
    if (!playing_) {
        if (!songMode_) client_.SilenceAllVoices();
        segment_plugins::Resume(Current());
        StopRecording();
        song_.currentSegment = index;
        queuedSegment_ = -1;
        const int position = arrangementPosition_;
        ResetPosition(true, false);
        arrangementPosition_ = position;
        if (songMode_) RecomputeMeasuresBeforeEntry();
    } else if (index != song_.currentSegment) {
        // While playing another segment is queued for the next measure start; choosing the playing
        // one keeps any earlier queue.
        queuedSegment_ = index;
    }
}

void Transport::SetSongMode(bool on) {
    if (on == songMode_) return;
    if (on) {
        loop_ = false;
        // Entering song mode while playing stops playback and rewinds to the first arrangement
        // entry.
        if (playing_) {
            Pause();
            songMode_ = true;
            Rewind();
            return;
        }
    }
    songMode_ = on;
}

void Transport::SetSelection(int startStep, int endStep) {
    selectionStart_ = startStep;
    selectionEnd_ = endStep;
}

void Transport::Locate(int measure, int step) {
    const int steps = song_.stepsPerMeasure;
    measure_ = std::clamp(measure, 0, limits::kMaxSegmentLength);
    // Clamped into the signature and made even: 7 becomes 6; 30 in a 24-step measure becomes 22.
    step_ = std::clamp(step, 0, steps - 1) & ~1;
    tick_ = step_ * limits::kTicksPerStep;
    host_.VstTimeInfo().SetPpqPos(tick_ * 0.03125);
    samplesLeftInTick_ = timing_.tickLength[static_cast<std::size_t>(tick_)];
    stepPending_ = true;
    StopRecording();
    segmentHasEvents_ = !Current().events.Empty();
}

void Transport::SetRecordMode(bool on) {
    recordMode_ = on;
    if (on) segment_plugins::Snapshot(Current());
    else StopRecording();
}

void Transport::RecomputeMeasuresBeforeEntry() {
    int measures = 0;
    // Entries naming no segment, such as -1, add nothing.
    for (int i = 0; i < arrangementPosition_ && i < limits::kArrangementEntries; ++i) {
        const int entry = song_.arrangement[static_cast<std::size_t>(i)];
        if (song_.HasSegment(entry)) measures += song_.At(entry).length;
    }
    measuresBeforeEntry_ = measures;
}

long Transport::ElapsedSeconds() const {
    const int steps = AbsoluteStep(measure_, step_, song_.stepsPerMeasure);
    // At 120 BPM (0.0625 s a step, 2 s a 32-step measure), absolute step 36 after 3 earlier
    // measures gives 2.25 + 6 = 8.25, shown as 8.
    return static_cast<long>(
        RoundHalfEven(steps * timing_.secondsPerStep + measuresBeforeEntry_ * timing_.secondsPerMeasure));
}

}  // namespace velmoran
