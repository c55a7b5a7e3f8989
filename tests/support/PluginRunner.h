/*
 * Runs a loaded plug-in in fixed blocks of kBlock frames for tests. Queued MIDI messages go to
 * ProcessEvents before the audio of the next block, every input channel gets the same
 * caller-supplied signal, and each block's outputs are appended to one growing vector per output.
 * Rms and Sine help build inputs and measure results.
 */
#pragma once
// Drives a loaded plug-in block by block for tests: feeds an input signal and MIDI notes,
// collects the outputs.

#include <cmath>
#include <vector>

#include "host/TVSTPlugIn.h"
#include "host/VstAbi.h"

namespace velmoran::test {

class PluginRunner {
public:
    static constexpr int kBlock = 512;

    // Each side gets at least two channels even when the plug-in reports fewer. Each buffer holds
    // 16 frames more than a block, but only the first kBlock frames are filled or copied out.
    explicit PluginRunner(TVSTPlugIn& plugin)
        : plugin_(plugin),
          inputs_(static_cast<std::size_t>(std::max(plugin.numInputs(), 2)), std::vector<float>(kBlock + 16)),
          outputs_(static_cast<std::size_t>(std::max(plugin.numOutputs(), 2)), std::vector<float>(kBlock + 16)) {}

    // Sends one MIDI message at the start of the next block.
    void Midi(unsigned char status, unsigned char data1, unsigned char data2) {
        vst::MidiEvent& e = midi_[static_cast<std::size_t>(pending_++)];
        // Zeroes every field before the type, size and three data bytes are set, so nothing from
        // an earlier message stays in the reused slot.
        e = {};
        e.type = vst::kMidiEventType;
        e.byteSize = sizeof(vst::MidiEvent);
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
    }

    // Renders `frames` (a multiple of the block), with `input(frame)` on every input;
    // returns the outputs, one vector per output.
    template <typename Input>
    std::vector<std::vector<float>> Render(int frames, Input input) {
        std::vector<std::vector<float>> out(outputs_.size());
        // Steps in whole blocks, so a count that is not a multiple rounds up: for frames = 1000,
        // done takes 0 and 512, and 1024 frames come back.
        for (int done = 0; done < frames; done += kBlock) {
            // Messages queued since the last block reach the plug-in before this block's audio,
            // and then the queue is emptied.
            if (pending_ > 0) {
                list_.numEvents = pending_;
                for (int i = 0; i < pending_; ++i) list_.events[i] = reinterpret_cast<vst::Event*>(&midi_[static_cast<std::size_t>(i)]);
                plugin_.ProcessEvents(&list_);
                pending_ = 0;
            }
            std::vector<float*> in, outp;
            for (auto& ch : inputs_) {
                // `input` gets the absolute frame index, so a signal like Sine continues across
                // block boundaries.
                for (int f = 0; f < kBlock; ++f) ch[static_cast<std::size_t>(f)] = input(done + f);
                in.push_back(ch.data());
            }
            for (auto& ch : outputs_) {
                // Outputs are zeroed before each block, so a plug-in that writes nothing leaves
                // silence rather than the previous block.
                std::fill(ch.begin(), ch.end(), 0.0f);
                outp.push_back(ch.data());
            }
            // Only the result of the most recent block is kept, so an earlier failure is lost once
            // a later block succeeds.
            lastOk_ = plugin_.ProcessReplacing(in.data(), outp.data(), kBlock);
            for (std::size_t c = 0; c < outputs_.size(); ++c)
                out[c].insert(out[c].end(), outputs_[c].begin(), outputs_[c].begin() + kBlock);
        }
        return out;
    }
    std::vector<std::vector<float>> RenderSilence(int frames) {
        return Render(frames, [](int) { return 0.0f; });
    }
    bool LastOk() const { return lastOk_; }

private:
    TVSTPlugIn& plugin_;
    std::vector<std::vector<float>> inputs_;
    std::vector<std::vector<float>> outputs_;
    std::vector<vst::MidiEvent> midi_ = std::vector<vst::MidiEvent>(64);
    vst::Events<64> list_{};
    int pending_ = 0;
    bool lastOk_ = true;
};

// Takes the root mean square over [from, to), with `to` clipped to the vector's size. An empty or
// reversed range gives 0. For example, {3, 4} gives sqrt((9 + 16) / 2), about 3.54.
inline double Rms(const std::vector<float>& v, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Returns amplitude 0.5 at the given frequency. At the defaults, one period lasts 44100 / 440,
// about 100.2 frames.
inline float Sine(int frame, double hz = 440.0, double rate = 44100.0) {
    return static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * hz * frame / rate));
}

}  // namespace velmoran::test
