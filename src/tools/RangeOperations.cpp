/*
 * Implements the range edits on one segment and wraps them as menu commands. Notes sit at absolute
 * steps (measure times stepsPerMeasure plus step), while controller events carry a packed position
 * with kTicks ticks per step, so ranges are converted before they meet events. Each command checks
 * its selection, builds an EditScope and hands a lambda to the edit path, most through Edit. Each
 * operation that writes skips frozen channels.
 */
#include "tools/RangeOperations.h"

#include <algorithm>
#include <cmath>

#include "tools/PluginLists.h"

namespace velmoran {

namespace {

// Event positions count ticks, kTicks to a step, so step offsets are multiplied by kTicks before
// they touch an event.
constexpr int kTicks = limits::kTicksPerStep;

bool InSpan(int channel, ChannelSpan span) { return channel >= span.first && channel <= span.last; }

// Whether a range tool may change channel `c`: inside the span and not frozen.
bool Editable(const Segment& segment, int c, ChannelSpan span) {
    return InSpan(c, span) && !segment.channels[c].frozen;
}

// Moves a note by `delta` steps; false when it would leave measures 0..511.
bool MoveNote(NoteEvent& n, int delta, int stepsPerMeasure) {
    const int p = AbsoluteStep(n.measure, n.step, stepsPerMeasure) + delta;
    // With 16 steps per measure, measure 2 step 3 is p 35; a delta of -8 gives p 27, so measure 1
    // step 11.
    if (p < 0 || p / stepsPerMeasure > limits::kMaxSegmentLength) return false;
    n.measure = static_cast<std::uint16_t>(p / stepsPerMeasure);
    n.step = static_cast<std::uint8_t>(p % stepsPerMeasure);
    return true;
}

// Moves an event by `delta` steps; false when it would leave measures 0..511.
bool MoveEvent(ControllerEvent& e, int delta, int stepsPerMeasure) {
    const int ticksPerMeasure = stepsPerMeasure * kTicks;
    // Only whole steps are added, so the event keeps its tick offset inside its step; measure and
    // tick are rebuilt from the sum.
    const int t = AbsoluteTick(e.position, stepsPerMeasure) + delta * kTicks;
    if (t < 0 || t / ticksPerMeasure > limits::kMaxSegmentLength) return false;
    e.position = EventPosition(t / ticksPerMeasure, t % ticksPerMeasure);
    return true;
}

// Moves the notes starting at or after `from`, and the events at or after it, of the
// editable channels by `delta` steps, dropping what leaves the segment.
void ShiftFrom(Segment& segment, int from, int delta, ChannelSpan span, int stepsPerMeasure) {
    for (int c = span.first; c <= span.last; ++c) {
        if (segment.channels[c].frozen) continue;
        // The predicate moves each note in place and asks for removal only when the move fails, so
        // notes before from are untouched and the rest end up moved or gone.
        segment.notes[c].RemoveIf([&](NoteEvent& n) {
            if (AbsoluteStep(n.measure, n.step, stepsPerMeasure) < from) return false;
            return !MoveNote(n, delta, stepsPerMeasure);
        });
    }
    // Converting from to an event position lets events be compared with their packed positions
    // directly.
    const std::int32_t fromPosition = StepEventPosition(from, stepsPerMeasure);
    segment.events.RemoveIf([&](ControllerEvent& e) {
        if (!Editable(segment, e.channel, span) || e.position < fromPosition) return false;
        return !MoveEvent(e, delta, stepsPerMeasure);
    });
}

}  // namespace

// The delete must come before the shift: shifted first, later material would land inside [start,
// end) and be removed with it. With start 16 and end 32, a note at step 40 ends at step 24.
void DeleteRange(Segment& segment, int start, int end, ChannelSpan span, int stepsPerMeasure) {
    for (int c = span.first; c <= span.last; ++c) {
        if (segment.channels[c].frozen) continue;
        segment.notes[c].RemoveIf([&](const NoteEvent& n) {
            const int p = AbsoluteStep(n.measure, n.step, stepsPerMeasure);
            return p >= start && p < end;
        });
    }
    RemoveControllers(segment, start, end, span, std::nullopt, stepsPerMeasure);
    ShiftFrom(segment, end, start - end, span, stepsPerMeasure);
}

void InsertRange(Segment& segment, int start, int end, ChannelSpan span, int stepsPerMeasure) {
    // Notes starting at start itself move too, so the gap [start, end) is left empty.
    ShiftFrom(segment, start, end - start, span, stepsPerMeasure);
}

void PasteClipboard(Segment& segment, const Clipboard& clipboard, const PasteTarget& target, int stepsPerMeasure) {
    const int a = target.measure;
    const int b = target.step;
    const int c = target.channel;
    // Every copied channel counts, also one that had only events or nothing in the range,
    // so that an insert keeps the pasted channels in line with each other.
    const int lastOffset = target.singleChannel ? 0 : clipboard.ChannelCount() - 1;
    // The gap opens before anything is laid down, so the pasted material fills it; its span is cut
    // at the last channel.
    if (target.insert) {
        const int from = AbsoluteStep(a, b, stepsPerMeasure);
        InsertRange(segment, from, from + clipboard.Length(),
                    {c, std::min(c + lastOffset, limits::kChannels - 1)}, stepsPerMeasure);
    }
    // With oneTrack every clipboard channel offset maps onto c and they merge; otherwise offset i
    // goes to channel c + i, which writable may reject.
    const auto destination = [&](int offset) { return target.oneTrack ? c : c + offset; };
    const auto writable = [&](int channel) {
        return channel >= 0 && channel < limits::kChannels && !segment.channels[channel].frozen;
    };

    for (int i = 0; i <= lastOffset; ++i) {
        const int channel = destination(i);
        if (!writable(channel)) continue;
        for (const ClipboardNote& cn : clipboard.Notes()) {
            if (cn.channelOffset != i) continue;
            // With 16 steps per measure and a target at measure 3, step 4, a note at offset
            // measure 1, step 14 gives p 82: measure 5, step 2.
            const int p = b + cn.note.step + (a + cn.measureOffset) * stepsPerMeasure;
            if (p / stepsPerMeasure > limits::kMaxSegmentLength) continue;
            NoteEvent n = cn.note;
            n.measure = static_cast<std::uint16_t>(p / stepsPerMeasure);
            n.step = static_cast<std::uint8_t>(p % stepsPerMeasure);
            segment.notes[channel].Append(n);
        }
    }

    const int ticksPerMeasure = stepsPerMeasure * kTicks;
    for (const ControllerEvent& e : clipboard.Events()) {
        // For clipboard events the channel field holds the channel offset, filtered and mapped
        // like the notes.
        if (e.channel > lastOffset) continue;
        const int channel = destination(e.channel);
        if (!writable(channel)) continue;
        // h is the tick counted from the start of the target measure; its whole measures carry
        // into measure and the remainder becomes the tick.
        const int h = kTicks * b + EventTick(e.position);
        const int measure = a + EventMeasure(e.position) + h / ticksPerMeasure;
        if (measure > limits::kMaxSegmentLength) continue;
        events::Set(segment.events, measure, h % ticksPerMeasure, channel, e.controller, e.value);
    }
}

void TransposeRange(Segment& segment, int start, int end, ChannelSpan span, int delta, int stepsPerMeasure) {
    for (int c = span.first; c <= span.last; ++c) {
        if (segment.channels[c].frozen) continue;
        for (NoteEvent& n : segment.notes[c].Items()) {
            const int p = AbsoluteStep(n.measure, n.step, stepsPerMeasure);
            // The sum is taken in int before the clamp, so pitch 120 raised by 12 becomes 127
            // instead of wrapping.
            if (p >= start && p < end) n.pitch = static_cast<std::uint8_t>(std::clamp(n.pitch + delta, 0, 127));
        }
    }
}

void ControllerRamp(Segment& segment, int start, int end, ChannelSpan span, int startValue, int endValue,
                    int controllerNumber, int stepsPerMeasure) {
    if (end <= start) return;
    const std::int32_t from = StepEventPosition(start, stepsPerMeasure);
    const std::int32_t to = StepEventPosition(end, stepsPerMeasure);
    segment.events.RemoveIf([&](const ControllerEvent& e) {
        return e.controller == controllerNumber && Editable(segment, e.channel, span) && e.position >= from &&
               e.position < to;
    });
    // The range holds N = kTicks * (end - start) ticks and the value climbs over N - 1 steps so
    // the last tick lands on endValue / 127: ramping 0 to 127 over 128 ticks adds 1/127 per tick.
    const double increment = (endValue - startValue) / 127.0 / (kTicks * (end - start) - 1);
    for (int h = span.first; h <= span.last; ++h) {
        // The old events of a frozen channel stay, so no new ones go in among them.
        if (segment.channels[h].frozen) continue;
        double value = startValue / 127.0;
        // The start marker lies far from any rounded value of a 0..1 ramp, so each channel's first
        // tick always gets an event.
        long last = -9999;
        for (int r = start; r < end; ++r) {
            for (int i = 0; i < kTicks; ++i) {
                // A full 0 to 127 ramp over 1024 ticks crosses 256 such levels, so it writes about
                // one event every four ticks.
                const long q = std::lround(value * 256.0);
                if (q != last)
                    events::Set(segment.events, r / stepsPerMeasure, (r % stepsPerMeasure) * kTicks + i, h,
                                controllerNumber, std::clamp(value, 0.0, 1.0));
                value += increment;
                last = q;
            }
        }
    }
}

void RemoveControllers(Segment& segment, int start, int end, ChannelSpan span, std::optional<int> controllerNumber,
                       int stepsPerMeasure) {
    const std::int32_t from = StepEventPosition(start, stepsPerMeasure);
    const std::int32_t to = StepEventPosition(end, stepsPerMeasure);
    segment.events.RemoveIf([&](const ControllerEvent& e) {
        return Editable(segment, e.channel, span) && e.position >= from && e.position < to &&
               (!controllerNumber || e.controller == *controllerNumber);
    });
}

Selection SelectChannelMaterial(const Segment& segment, int channel, int stepsPerMeasure) {
    int firstMeasure = limits::kMaxSegmentLength + 1;
    // firstMeasure starts one past the largest measure, so any note lowers it; without notes it
    // stays there.
    for (const NoteEvent& n : segment.notes[channel].Items()) firstMeasure = std::min<int>(firstMeasure, n.measure);
    Selection s;
    s.firstChannel = s.lastChannel = channel;
    // Both ends are measure boundaries, so the selection covers whole measures.
    s.start = firstMeasure * stepsPerMeasure;
    s.end = MeasuresReached(segment.notes[channel], stepsPerMeasure) * stepsPerMeasure;
    return s;
}

bool ClearChannel(Song& song, int segment, int channel) {
    Channel& ch = song.At(segment).channels[channel];
    if (ch.frozen) return false;
    // The kind is saved before the reset and written back after it, so the channel keeps it
    // whatever the reset set.
    const ChannelKind kind = ch.kind;
    // The reset forgets the effect slots too, so their plug-ins go with the instrument.
    song.ResetChannel(segment, channel);
    ch.kind = kind;
    song.RecomputeSegmentLength(segment);
    return true;
}

EditScope ClearChannelScope(int segment, int channel) {
    // The events are named for the whole segment, since one list holds every channel's events;
    // Meta covers the recomputed length.
    return EditScope{}.Notes(segment, channel).Settings(segment, channel).Events(segment).Meta(segment);
}

// ---- commands

namespace {

std::uint16_t SpanMask(ChannelSpan span) {
    std::uint16_t mask = 0;
    // One bit per channel: span 2..4 gives bits 2, 3 and 4, mask 28.
    for (int c = span.first; c <= span.last; ++c) mask = static_cast<std::uint16_t>(mask | (1u << c));
    return mask;
}

}  // namespace

RangeCommands::RangeCommands(EditPath& edits, Clipboard& clipboard, Prompts& prompts)
    : edits_(edits), song_(edits.song()), clipboard_(clipboard), prompts_(prompts) {}

template <typename Write>
bool RangeCommands::Edit(const char* name, ChannelSpan span, bool notes, bool events, Write&& write) {
    const int segment = song_.currentSegment;
    // The note mask stays empty when notes are untouched, so event-only steps such as fades name
    // just the events.
    const EditScope scope = EditScope{}.Add({segment, notes ? SpanMask(span) : std::uint16_t{0}, 0, events, notes});
    return edits_.Run(name, scope, [&](Song& song) {
        write(song.At(segment));
        // Only note changes can move the segment's end, so only those steps recompute the length.
        if (notes) song.RecomputeSegmentLength(segment);
    });
}

void RangeCommands::Copy(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return;
    clipboard_.Copy(Current(), s.start, s.end, SelectedChannels(s, focus.channel), Steps());
}

bool RangeCommands::Cut(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    // The copy is taken first, over the same channels, so the clipboard holds what the cut
    // removes.
    Copy(focus);
    const ChannelSpan span = SelectedChannels(s, focus.channel);
    return Edit("Cut", span, true, true,
                [&](Segment& segment) { DeleteRange(segment, s.start, s.end, span, Steps()); });
}

bool RangeCommands::Delete(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    const ChannelSpan span = SelectedChannels(s, focus.channel);
    return Edit("Delete measures", span, true, true,
                [&](Segment& segment) { DeleteRange(segment, s.start, s.end, span, Steps()); });
}

bool RangeCommands::Insert(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    const ChannelSpan span = SelectedChannels(s, focus.channel);
    return Edit("Insert measures", span, true, true,
                [&](Segment& segment) { InsertRange(segment, s.start, s.end, span, Steps()); });
}

bool RangeCommands::Paste(const EditFocus& focus) { return PasteWith(focus, true, false); }
bool RangeCommands::PasteMix(const EditFocus& focus) { return PasteWith(focus, false, false); }
bool RangeCommands::PasteToOneTrack(const EditFocus& focus) { return PasteWith(focus, true, true); }

bool RangeCommands::PasteWith(const EditFocus& focus, bool insert, bool oneTrack) {
    // With an empty clipboard, or in the song view, nothing is pasted and false is returned.
    if (clipboard_.Empty()) return false;
    PasteTarget target;
    target.insert = insert;
    target.oneTrack = oneTrack;
    switch (focus.view) {
    case EditView::Song:
        return false;
    case EditView::Overview: {
        const Selection& s = focus.selection;
        if (s.start < 0 || !s.HasChannelRange()) return false;
        // The paste starts at the start of the measure holding the selection's start: with 16
        // steps per measure, start 37 gives measure 2.
        target.measure = s.start / Steps();
        target.step = 0;
        target.channel = SelectedChannels(s, focus.channel).first;
        break;
    }
    case EditView::Channel:
        target.measure = focus.playMeasure;
        target.step = focus.playStep;
        target.channel = focus.channel;
        // A plain paste here lays only the clipboard's first channel at the play position; paste
        // to one track merges all into the current channel.
        target.singleChannel = !oneTrack;
        break;
    }
    // The channels PasteClipboard may write: from the target's on, one per copied channel.
    const int lastOffset = target.singleChannel ? 0 : clipboard_.ChannelCount() - 1;
    const ChannelSpan span{target.channel, std::min(target.channel + lastOffset, limits::kChannels - 1)};
    const char* name = oneTrack ? "Paste to one track" : insert ? "Paste" : "Paste mix";
    return Edit(name, span, true, true,
                [&](Segment& segment) { PasteClipboard(segment, clipboard_, target, Steps()); });
}

bool RangeCommands::Transpose(const EditFocus& focus, int delta) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    const ChannelSpan span = ChangedChannels(s, focus.channel);
    // A delta of 12 either way is named an octave; events are not part of this step.
    const char* name = delta == 12 || delta == -12 ? "Octave" : "Transpose";
    return Edit(name, span, true, false,
                [&](Segment& segment) { TransposeRange(segment, s.start, s.end, span, delta, Steps()); });
}

bool RangeCommands::FadeOut(const EditFocus& focus) { return Fade(focus, false); }
bool RangeCommands::FadeIn(const EditFocus& focus) { return Fade(focus, true); }

bool RangeCommands::Fade(const EditFocus& focus, bool fadeIn) {
    const Selection& s = focus.selection;
    if (s.Empty()) {
        prompts_.ShowMessage(fadeIn ? range_messages::kNothingToFadeIn : range_messages::kNothingToFadeOut);
        return false;
    }
    const ChannelSpan span = SelectedChannels(s, focus.channel);
    return Edit(fadeIn ? "Fade in" : "Fade out", span, false, true, [&](Segment& segment) {
        // Each channel gets its own ramp, since the level comes from its stored volume: volume 0.5
        // gives lround(63.5) = 64, so a fade out runs from 64/127 to 0.
        for (int c = span.first; c <= span.last; ++c) {
            const int level = static_cast<int>(std::lround(segment.channels[c].volume * 127.0));
            ControllerRamp(segment, s.start, s.end, {c, c}, fadeIn ? 0 : level, fadeIn ? level : 0,
                           controller::kVolume, Steps());
        }
    });
}

bool RangeCommands::ControllerRange(const EditFocus& focus, const ControllerRangeDialog& dialog) {
    const Selection& s = focus.selection;
    if (s.Empty()) {
        prompts_.ShowMessage(range_messages::kNothingForControllerRange);
        return false;
    }
    if (s.firstChannel != s.lastChannel) {
        prompts_.ShowMessage(range_messages::kControllerRangeOneTrack);
        return false;
    }
    ControllerRangeOffer offer;
    // LoadedInstrument also requires an instrument channel and an active plug-in.
    if (TVSTPlugIn* instrument = LoadedInstrument(Current().channels[focus.channel]))
        offer.parameters = ParameterList(*instrument);
    const std::optional<ControllerRangeChoice> choice = dialog(offer);
    if (!choice) return false;
    const ChannelSpan span{focus.channel, focus.channel};
    return Edit("Controller range", span, false, true, [&](Segment& segment) {
        ControllerRamp(segment, s.start, s.end, span, std::clamp(choice->startValue, 0, 127),
                       std::clamp(choice->endValue, 0, 127), choice->controllerNumber, Steps());
    });
}

bool RangeCommands::RemoveTweaking(const EditFocus& focus) {
    return RemoveWith(focus, std::nullopt, range_messages::kNothingToRemoveTweaking);
}

bool RangeCommands::RemoveVolumeChanges(const EditFocus& focus) {
    return RemoveWith(focus, controller::kVolume, range_messages::kNothingToRemoveVolume);
}

bool RangeCommands::RemoveWith(const EditFocus& focus, std::optional<int> controllerNumber, const char* emptyMessage) {
    const Selection& s = focus.selection;
    if (s.Empty()) {
        prompts_.ShowMessage(emptyMessage);
        return false;
    }
    const ChannelSpan span = SelectedChannels(s, focus.channel);
    return Edit(controllerNumber ? "Remove volume changes" : "Remove tweaking", span, false, true,
                [&](Segment& segment) { RemoveControllers(segment, s.start, s.end, span, controllerNumber, Steps()); });
}

bool RangeCommands::ClearChannel(const EditFocus& focus) {
    const int segment = song_.currentSegment;
    // It bypasses Edit because its scope also holds the channel's settings; the lambda passes on
    // ClearChannel's result, false for a frozen channel.
    return edits_.Run("Clear channel", ClearChannelScope(segment, focus.channel),
                      [&](Song& song) { return velmoran::ClearChannel(song, segment, focus.channel); });
}

Selection RangeCommands::SelectAll(const EditFocus& focus) const {
    return SelectChannelMaterial(song_.At(song_.currentSegment), focus.channel, song_.stepsPerMeasure);
}

}  // namespace velmoran
