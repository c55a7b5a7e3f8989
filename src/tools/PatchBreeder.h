#pragma once
// Breeds a new sound for a channel's instrument out of its own programs: the parameter
// values of the current program (the parent) are crossed with those of 21 randomly chosen
// other programs, the child is written into the current program and gets a random name.
//
// The breeder dialog drives one PatchBreeder, which the program keeps for its whole run:
// Bind on the channel, Fill when the dialog shows, Next/Previous/Generate on its buttons,
// Done after it closed. The instrument is reached only through its TVSTPlugIn; the song
// changes only in Done, as one undo step of the edit path.

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "common/Prompts.h"
#include "song/Song.h"
#include "tools/EditPath.h"

namespace velmoran {

class TVSTPlugIn;

namespace breeder_messages {
inline constexpr char kCaption[] = "Doz Adi Riridadod's Vuvez Uda";
inline constexpr char kNoInstrument[] = "No VSTi loaded!";
inline constexpr char kNotEnough[] = "This plugin doesn't have enough presets and/or parameters.";
inline constexpr char kCurrentPatch[] = "Current patch #";
}  // namespace breeder_messages

class PatchBreeder {
public:
    static constexpr int kMaxParameters = 1024;  // parameters beyond these are left alone
    static constexpr int kCrossings = 21;

    // Draws come from one engine seeded here; the program seeds it from the clock.
    explicit PatchBreeder(Prompts& prompts, std::uint32_t seed);

    // Binds the instrument of a segment's channel. A channel without one logs "No VSTi
    // loaded!" and leaves the breeder unbound (false).
    bool Bind(EditPath& edits, int segment, int channel);
    bool Bound() const { return channel_ != nullptr; }

    // Reads the current program, the counts and the parent values. An instrument without
    // parameters or with fewer than two programs gets the message and false: the dialog
    // then closes.
    bool Fill();
    // Select the neighbouring program, when there is one, and refill; false as for Fill.
    bool Next();
    bool Previous();
    // Breeds a child from the parent values of the last fill, writes it into the current
    // program and names the program; returns the name ("" when the breeder is not filled).
    std::string Generate();
    // After the dialog closed, however: the instrument stays on its current program, which
    // becomes the channel's stored program; when the dialog showed the instrument, its
    // state is stored with it: the undo step "Patch breeder". The binding is dropped.
    void Done();

    // What the dialog shows.
    int CurrentProgram() const { return currentProgram_; }
    int ParameterCount() const { return parameterCount_; }
    int ProgramCount() const { return programCount_; }
    const std::string& NameLabel() const { return nameLabel_; }  // UTF-8
    std::string CurrentLabel() const;
    std::span<const double> ParentValues() const { return {parent_.data(), Used()}; }
    std::span<const double> ChildValues() const { return {child_.data(), Used()}; }

    // Crosses `child` with another program's values: per parameter one draw r of 0..2;
    // r = 0 keeps a value within 0.4 of the other one and takes the other one otherwise,
    // r = 1 keeps it, r = 2 takes the other one.
    static void Cross(std::span<double> child, std::span<const double> other, std::mt19937& random);
    // A program name: prefix draw 0..39 (23 and above: none), middle 0..44, suffix 0..45.
    static std::string NameFromDraws(int prefix, int middle, int suffix);
    std::string RandomName();

private:
    std::size_t Used() const { return static_cast<std::size_t>(parameterCount_ > 0 ? parameterCount_ : 0); }
    TVSTPlugIn& Instrument() { return *channel_->plugin; }
    void ReadValues(std::span<double> values);

    Prompts& prompts_;
    std::mt19937 random_;
    EditPath* edits_ = nullptr;
    int segment_ = 0;
    int channelIndex_ = 0;
    Channel* channel_ = nullptr;
    bool filled_ = false;
    bool opened_ = false;  // the dialog showed the instrument since Bind
    int currentProgram_ = 0;
    int parameterCount_ = 0;
    int programCount_ = 0;
    std::array<double, kMaxParameters> parent_{};
    std::array<double, kMaxParameters> child_{};
    std::string nameLabel_;
};

}  // namespace velmoran
