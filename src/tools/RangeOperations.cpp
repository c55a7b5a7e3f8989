#include "tools/RangeOperations.h"

#include <algorithm>
#include <cmath>

#include "host/PluginLoader.h"
#include "tools/PluginLists.h"

namespace velmoran {

namespace {

constexpr int kTicks = limits::kTicksPerStep;

bool InSpan(int channel, ChannelSpan span) { return channel >= span.first && channel <= span.last; }

// Whether a range tool may change channel `c`: inside the span and not frozen.
bool Editable(const Segment& segment, int c, ChannelSpan span) {
    return InSpan(c, span) && !segment.channels[c].frozen;
}

// Moves a note by `delta` steps; false when it would leave measures 0..511.
bool MoveNote(NoteEvent& n, int delta, int stepsPerMeasure) {
    const int p = AbsoluteStep(n.measure, n.step, stepsPerMeasure) + delta;
    if (p < 0 || p / stepsPerMeasure > limits::kMaxSegmentLength) return false;
    n.measure = static_cast<std::uint16_t>(p / stepsPerMeasure);
    n.step = static_cast<std::uint8_t>(p % stepsPerMeasure);
    return true;
}

// Moves an event by `delta` steps; false when it would leave measures 0..511.
bool MoveEvent(ControllerEvent& e, int delta, int stepsPerMeasure) {
    const int ticksPerMeasure = stepsPerMeasure * kTicks;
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
        segment.notes[c].RemoveIf([&](NoteEvent& n) {
            if (AbsoluteStep(n.measure, n.step, stepsPerMeasure) < from) return false;
            return !MoveNote(n, delta, stepsPerMeasure);
        });
    }
    const std::int32_t fromPosition = StepEventPosition(from, stepsPerMeasure);
    segment.events.RemoveIf([&](ControllerEvent& e) {
        if (!Editable(segment, e.channel, span) || e.position < fromPosition) return false;
        return !MoveEvent(e, delta, stepsPerMeasure);
    });
}

}  // namespace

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
    ShiftFrom(segment, start, end - start, span, stepsPerMeasure);
}

void PasteClipboard(Segment& segment, const Clipboard& clipboard, const PasteTarget& target, int stepsPerMeasure) {
    const int a = target.measure;
    const int b = target.step;
    const int c = target.channel;
    // Every copied channel counts, also one that had only events or nothing in the range,
    // so that an insert keeps the pasted channels in line with each other.
    const int lastOffset = target.singleChannel ? 0 : clipboard.ChannelCount() - 1;
    if (target.insert) {
        const int from = AbsoluteStep(a, b, stepsPerMeasure);
        InsertRange(segment, from, from + clipboard.Length(),
                    {c, std::min(c + lastOffset, limits::kChannels - 1)}, stepsPerMeasure);
    }
    const auto destination = [&](int offset) { return target.oneTrack ? c : c + offset; };
    const auto writable = [&](int channel) {
        return channel >= 0 && channel < limits::kChannels && !segment.channels[channel].frozen;
    };

    for (int i = 0; i <= lastOffset; ++i) {
        const int channel = destination(i);
        if (!writable(channel)) continue;
        for (const ClipboardNote& cn : clipboard.Notes()) {
            if (cn.channelOffset != i) continue;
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
        if (e.channel > lastOffset) continue;
        const int channel = destination(e.channel);
        if (!writable(channel)) continue;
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
    const double increment = (endValue - startValue) / 127.0 / (kTicks * (end - start) - 1);
    for (int h = span.first; h <= span.last; ++h) {
        // The old events of a frozen channel stay, so no new ones go in among them.
        if (segment.channels[h].frozen) continue;
        double value = startValue / 127.0;
        long last = -9999;
        for (int r = start; r < end; ++r) {
            for (int i = 0; i < kTicks; ++i) {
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
    for (const NoteEvent& n : segment.notes[channel].Items()) firstMeasure = std::min<int>(firstMeasure, n.measure);
    Selection s;
    s.firstChannel = s.lastChannel = channel;
    s.start = firstMeasure * stepsPerMeasure;
    s.end = MeasuresReached(segment.notes[channel], stepsPerMeasure) * stepsPerMeasure;
    return s;
}

bool ClearChannel(Song& song, PluginLoader& plugins, int segment, int channel) {
    Channel& ch = song.At(segment).channels[channel];
    if (ch.frozen) return false;
    const ChannelKind kind = ch.kind;
    // The reset forgets the effect slots too, so their plug-ins go with the instrument.
    plugins.RemovePlugin(ch.plugin);
    for (PluginSlot& slot : ch.slots) plugins.RemovePlugin(slot.plugin);
    song.ResetChannel(segment, channel);
    ch.kind = kind;
    song.RecomputeSegmentLength(segment);
    return true;
}

// ---- commands

RangeCommands::RangeCommands(Song& song, Clipboard& clipboard, Prompts& prompts)
    : song_(song), clipboard_(clipboard), prompts_(prompts) {}

void RangeCommands::Copy(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return;
    clipboard_.Copy(Current(), s.start, s.end, SelectedChannels(s, focus.channel), Steps());
}

bool RangeCommands::Cut(const EditFocus& focus) {
    if (focus.selection.Empty()) return false;
    Copy(focus);
    return Delete(focus);
}

bool RangeCommands::Delete(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    DeleteRange(Current(), s.start, s.end, SelectedChannels(s, focus.channel), Steps());
    NotesChanged();
    return true;
}

bool RangeCommands::Insert(const EditFocus& focus) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    InsertRange(Current(), s.start, s.end, SelectedChannels(s, focus.channel), Steps());
    NotesChanged();
    return true;
}

bool RangeCommands::Paste(const EditFocus& focus) { return PasteWith(focus, true, false); }
bool RangeCommands::PasteMix(const EditFocus& focus) { return PasteWith(focus, false, false); }
bool RangeCommands::PasteToOneTrack(const EditFocus& focus) { return PasteWith(focus, true, true); }

bool RangeCommands::PasteWith(const EditFocus& focus, bool insert, bool oneTrack) {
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
        target.measure = s.start / Steps();
        target.step = 0;
        target.channel = SelectedChannels(s, focus.channel).first;
        break;
    }
    case EditView::Channel:
        target.measure = focus.playMeasure;
        target.step = focus.playStep;
        target.channel = focus.channel;
        target.singleChannel = !oneTrack;
        break;
    }
    PasteClipboard(Current(), clipboard_, target, Steps());
    NotesChanged();
    return true;
}

bool RangeCommands::Transpose(const EditFocus& focus, int delta) {
    const Selection& s = focus.selection;
    if (s.Empty()) return false;
    TransposeRange(Current(), s.start, s.end, ChangedChannels(s, focus.channel), delta, Steps());
    return true;
}

bool RangeCommands::FadeOut(const EditFocus& focus) { return Fade(focus, false); }
bool RangeCommands::FadeIn(const EditFocus& focus) { return Fade(focus, true); }

bool RangeCommands::Fade(const EditFocus& focus, bool fadeIn) {
    const Selection& s = focus.selection;
    if (s.Empty()) {
        prompts_.ShowMessage(fadeIn ? range_messages::kNothingToFadeIn : range_messages::kNothingToFadeOut);
        return false;
    }
    Segment& segment = Current();
    const ChannelSpan span = SelectedChannels(s, focus.channel);
    for (int c = span.first; c <= span.last; ++c) {
        const int level = static_cast<int>(std::lround(segment.channels[c].volume * 127.0));
        ControllerRamp(segment, s.start, s.end, {c, c}, fadeIn ? 0 : level, fadeIn ? level : 0, controller::kVolume,
                       Steps());
    }
    return true;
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
    if (TVSTPlugIn* instrument = LoadedInstrument(Current().channels[focus.channel]))
        offer.parameters = ParameterList(*instrument);
    const std::optional<ControllerRangeChoice> choice = dialog(offer);
    if (!choice) return false;
    ControllerRamp(Current(), s.start, s.end, {focus.channel, focus.channel}, std::clamp(choice->startValue, 0, 127),
                   std::clamp(choice->endValue, 0, 127), choice->controllerNumber, Steps());
    return true;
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
    RemoveControllers(Current(), s.start, s.end, SelectedChannels(s, focus.channel), controllerNumber, Steps());
    return true;
}

bool RangeCommands::ClearChannel(const EditFocus& focus, PluginLoader& plugins) {
    return velmoran::ClearChannel(song_, plugins, song_.currentSegment, focus.channel);
}

Selection RangeCommands::SelectAll(const EditFocus& focus) const {
    return SelectChannelMaterial(song_.At(song_.currentSegment), focus.channel, song_.stepsPerMeasure);
}

}  // namespace velmoran
