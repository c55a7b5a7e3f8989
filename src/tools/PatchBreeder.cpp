/*
 * Breeds new sounds for a channel's loaded instrument by mixing the current program's parameter
 * values with those of other randomly drawn programs, and names each result from random word
 * parts. Bind attaches the breeder to a channel that has an instrument. Fill reads the current
 * program into parent_ and must succeed before Next, Previous or Generate do anything. Generate
 * writes the child values and name straight into the instrument outside the edit path; only Done
 * records the program and stored state in the song, as the undo step "Patch breeder". One seeded
 * generator makes every draw.
 */
#include "tools/PatchBreeder.h"

#include <algorithm>
#include <cmath>

#include "common/Text.h"
#include "host/PluginLoader.h"
#include "host/TVSTPlugIn.h"

namespace velmoran {
namespace {

// Each word carries its own trailing blank or hyphen. A draw past the prefixes gives none;
// the repeated words are twice as likely as the others.
constexpr int kPrefixDraws = 40;
constexpr const char* kPrefixes[] = {
    "Zaz ",   "Weird ",  "Bright ", "Dark ",  "Hyper ",  "Sub ",    "Invisible ", "Über-",
    "Big ",   "Super ",  "Micro ",  "Trance ", "Techno ", "Hyper ", "Tribal ",    "Velm's ",
    "Pro ",   "Nano-",   "Analog ", "Digital ", "Broken ", "Vintage ", "Leet-",
};
constexpr const char* kMiddles[] = {
    "Proto", "Cool",  "Robo",   "Roto",   "Vinta", "Ana",   "Poly",    "Phat",     "Fanta", "Trans",  "Para",  "Mega",
    "Giga",  "Zozozo", "Zap",   "Mono",   "Mini",  "Mu",    "Zoo-",    "Chaos",    "Blib",  "Micro",  "Buzz",  "Kilo",
    "Euro",  "Pan",   "Phono",  "Noise",  "Ramp",  "Pompom", "Void",   "Lolo",     "Lola",  "Wonder", "Odd",   "Electro",
    "Bass",  "Treble", "Disaster", "Quick", "Rapid", "Rule", "Over",   "Effect",   "Digi",
};
constexpr const char* kSuffixes[] = {
    "droid",  "zoid",   "blip",   "bola",   "synth",  "noise",    "zap",      "boy",     "girl",   "-pwnage",
    "keys",   "log",    "logica", "zap",    "boing",  "teer",     "tera",     "drama",   "holio",  "type",
    "string", "mano",   "pulse",  "gram",   "king",   "bling",    "bong",     "drum",    "soup",   "clap",
    "-hit",   "-synth", "score",  "beast",  "virus",  "electra",  "othica",   "onica",   "-o-matic", "-o-rama",
    "master", "sweep",  "stab",   "pill",   "state",  "leetness",
};
constexpr int kPrefixCount = static_cast<int>(std::size(kPrefixes));
constexpr int kMiddleCount = static_cast<int>(std::size(kMiddles));
constexpr int kSuffixCount = static_cast<int>(std::size(kSuffixes));
// With kPrefixDraws at 40 and 23 prefixes, a name gets a prefix with chance 23/40.
static_assert(kPrefixCount == 23 && kMiddleCount == 45 && kSuffixCount == 46);

// A value this close to the other program's stays with chance 2/3, a farther one with 1/3.
constexpr double kCloseDistance = 0.4;

// Uniform over 0 to count - 1; count must be at least 1.
int Draw(std::mt19937& random, int count) { return std::uniform_int_distribution<int>(0, count - 1)(random); }

}  // namespace

// The generator is seeded once here, and Generate and RandomName then draw from it in turn.
PatchBreeder::PatchBreeder(Prompts& prompts, std::uint32_t seed) : prompts_(prompts), random_(seed) {}

bool PatchBreeder::Bind(EditPath& edits, int segment, int channelIndex) {
    // channel_ and filled_ are cleared first, so a refused bind leaves the breeder unbound and
    // Fill fails until a later Bind succeeds.
    channel_ = nullptr;
    filled_ = false;
    Channel& channel = edits.song().At(segment).channels[channelIndex];
    if (!channel.plugin) {
        prompts_.Log(breeder_messages::kNoInstrument);
        return false;
    }
    edits_ = &edits;
    segment_ = segment;
    channelIndex_ = channelIndex;
    channel_ = &channel;
    opened_ = false;
    return true;
}

// Reads parameter i for each index of `values`; the span's size decides how many are read.
void PatchBreeder::ReadValues(std::span<double> values) {
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = Instrument().GetParameter(static_cast<int>(i));
}

bool PatchBreeder::Fill() {
    filled_ = false;
    if (!Bound()) return false;
    TVSTPlugIn& instrument = Instrument();
    currentProgram_ = instrument.ProgramNr();
    // Capped at kMaxParameters, the size of the fixed value arrays. At least two programs are
    // required because Generate must draw a program other than the current one.
    parameterCount_ = std::min(instrument.numParams(), kMaxParameters);
    programCount_ = instrument.numPrograms();
    if (parameterCount_ <= 0 || programCount_ < 2) {
        prompts_.ShowMessage(breeder_messages::kNotEnough);
        return false;
    }
    ReadValues({parent_.data(), Used()});
    // The instrument's program name is Windows-1252 text, shown as UTF-8.
    nameLabel_ = Cp1252ToUtf8(instrument.ProgramName());
    filled_ = opened_ = true;
    return true;
}

bool PatchBreeder::Next() {
    if (!filled_) return false;
    // At the last program nothing changes, and Fill reads the same program again.
    if (currentProgram_ + 1 < programCount_) Instrument().SetProgramNr(currentProgram_ + 1);
    return Fill();
}

bool PatchBreeder::Previous() {
    if (!filled_) return false;
    if (currentProgram_ > 0) Instrument().SetProgramNr(currentProgram_ - 1);
    return Fill();
}

std::string PatchBreeder::CurrentLabel() const {
    return breeder_messages::kCurrentPatch + std::to_string(currentProgram_);
}

void PatchBreeder::Cross(std::span<double> child, std::span<const double> other, std::mt19937& random) {
    const std::size_t count = std::min(child.size(), other.size());
    for (std::size_t i = 0; i < count; ++i) {
        const double distance = std::fabs(other[i] - child[i]);
        switch (Draw(random, 3)) {
            case 0: if (distance > kCloseDistance) child[i] = other[i]; break;
            case 1: break;
            default: child[i] = other[i];
        }
    }
}

std::string PatchBreeder::Generate() {
    if (!filled_) return "";
    TVSTPlugIn& instrument = Instrument();
    const std::span<double> child{child_.data(), Used()};
    // The child starts as a copy of parent_, so every call breeds from the program as Fill read
    // it, not from the previous child.
    std::copy(parent_.begin(), parent_.begin() + static_cast<std::ptrdiff_t>(Used()), child_.begin());
    std::array<double, kMaxParameters> other{};
    // Each crossing switches the instrument to another program to read its values and then back to
    // currentProgram_, so the child is written into the current program.
    for (int crossing = 0; crossing < kCrossings; ++crossing) {
        int program;
        // The loop ends because Fill made sure there are at least two programs.
        do program = Draw(random_, programCount_);
        while (program == currentProgram_);
        instrument.SetProgramNr(program);
        ReadValues({other.data(), Used()});
        Cross(child, {other.data(), Used()}, random_);
        instrument.SetProgramNr(currentProgram_);
    }
    // This overwrites the current program's parameters in the instrument, while parent_ still
    // holds the values Fill read.
    for (std::size_t i = 0; i < Used(); ++i) instrument.SetParameter(static_cast<int>(i), static_cast<float>(child[i]));
    nameLabel_ = RandomName();
    // The new name replaces the current program's name in the instrument.
    instrument.SetProgramName(Utf8ToCp1252(nameLabel_));
    return nameLabel_;
}

void PatchBreeder::Done() {
    // Done also runs when Fill never succeeded, recording only the program number; the state is
    // stored only after a successful Fill since the last Bind. Afterwards the breeder is unbound.
    if (!Bound()) return;
    TVSTPlugIn& instrument = Instrument();
    edits_->Run("Patch breeder", EditScope{}.Settings(segment_, channelIndex_), [&](Song& song) {
        Channel& channel = song.At(segment_).channels[channelIndex_];
        instrument.SetProgramNr(instrument.ProgramNr());
        channel.sampleOrProgram = instrument.ProgramNr();
        // The stored state goes with the stored program: playback hands the stored state back,
        // and older values would undo the bred sound or land in the newly chosen program.
        if (opened_) PluginLoader::StoreState(instrument, channel.state, channel.sampleOrProgram);
    });
    channel_ = nullptr;
    opened_ = false;
    filled_ = false;
}

std::string PatchBreeder::NameFromDraws(int prefix, int middle, int suffix) {
    std::string name;
    // A prefix draw outside 0..22 adds nothing, while middle and suffix draws are clamped into
    // range. Draws 30, 2 and 0 give "Robo" + "droid", which is "Robodroid".
    if (prefix >= 0 && prefix < kPrefixCount) name += kPrefixes[prefix];
    name += kMiddles[std::clamp(middle, 0, kMiddleCount - 1)];
    name += kSuffixes[std::clamp(suffix, 0, kSuffixCount - 1)];
    return name;
}

std::string PatchBreeder::RandomName() {
    // The draws go in prefix, middle, suffix order, which fixes the names a given seed produces.
    const int prefix = Draw(random_, kPrefixDraws);
    const int middle = Draw(random_, kMiddleCount);
    const int suffix = Draw(random_, kSuffixCount);
    return NameFromDraws(prefix, middle, suffix);
}

}  // namespace velmoran
