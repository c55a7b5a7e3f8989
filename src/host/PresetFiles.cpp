/*
 * Writes and reads VST preset files for one plug-in. Saving builds the whole file in a
 * BigEndianBuffer (WriteProgram for a program or for each bank record, SaveBank for the bank
 * header) and only then hands the bytes to WriteWholeFile. Loading opens the file with a size cap
 * and parses it with a BinaryReader into a ProgramRecord or a BankFile, turning any
 * FileFormatError into a message. Only after the parse and the BelongsTo check do ApplyProgram or
 * SetChunk touch the plug-in. Walks over the programs select each one with SetProgramNr and select
 * the program that was current again afterwards.
 */
#include "host/PresetFiles.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "common/BinaryReader.h"
#include "common/InputFile.h"
#include "common/SafeFile.h"

namespace velmoran {
namespace {

// Each code is four characters plus the terminator, which Code's const char(&)[5] parameter
// requires; Code writes only the four characters, and the readers compare Raw(4) strings against
// these arrays.
constexpr char kFileMagic[] = "CcnK";
constexpr char kProgramParams[] = "FxCk";
constexpr char kProgramChunk[] = "FPCh";
constexpr char kBankParams[] = "FxBk";
constexpr char kBankChunk[] = "FBCh";

// The byte size fields count from the format field to the end of the fixed header; every
// host writes them so, whatever follows.
constexpr std::int32_t kProgramByteSize = 48;
constexpr std::int32_t kBankByteSize = 148;
// Seven 32-bit fields (magic, byte size, format, format version, id, version, parameter count)
// take 28 bytes, plus the 28-byte name: 56. This is also the least any bank record can take.
constexpr std::uint64_t kProgramHeaderBytes = 56;
constexpr std::size_t kNameBytes = 28;
// The bank's fixed header is eight 32-bit fields (32 bytes) plus these 124 reserved bytes: 156.
// Minus magic and byte size, that gives kBankByteSize 148, just as 56 - 8 gives kProgramByteSize
// 48.
constexpr std::size_t kBankReservedBytes = 124;

// ---- writing

class BigEndianBuffer {
public:
    void Code(const char (&code)[5]) { bytes_.insert(bytes_.end(), code, code + 4); }
    void Text(const std::string& text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
    // Most significant byte first: 0x01020304 is written as 01 02 03 04. The cast to unsigned
    // keeps the shifts of negative values defined.
    void I32(std::int32_t value) {
        const auto u = static_cast<std::uint32_t>(value);
        bytes_.push_back(static_cast<std::uint8_t>(u >> 24));
        bytes_.push_back(static_cast<std::uint8_t>(u >> 16));
        bytes_.push_back(static_cast<std::uint8_t>(u >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(u));
    }
    // The float's bit pattern goes out as an integer; ReadParams turns it back with bit_cast.
    void F32(float value) { I32(std::bit_cast<std::int32_t>(value)); }
    void Zeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void Bytes(const std::vector<std::uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    const std::vector<std::uint8_t>& Data() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The name cut to 28 characters, a zero byte, then spaces, all cut to 28 bytes.
std::string NameField(const std::string& name) {
    std::string field = name.substr(0, kNameBytes);
    field += '\0';
    // "Lead" becomes "Lead", a zero byte and 23 spaces. A name of 28 or more characters fills the
    // field, and the zero byte is cut off by the next resize.
    field.resize(std::max(field.size(), kNameBytes), ' ');
    field.resize(kNameBytes);
    return field;
}

// A plug-in that is not loaded reports -1 for its counts.
int Count(int value) { return std::max(value, 0); }

std::int32_t ChunkSize(const std::vector<std::uint8_t>& chunk) { return static_cast<std::int32_t>(chunk.size()); }

// One program as a program file or a bank's program record lays it out.
void WriteProgram(BigEndianBuffer& out, TVSTPlugIn& plugin, bool asChunk) {
    out.Code(kFileMagic);
    out.I32(kProgramByteSize);
    out.Code(asChunk ? kProgramChunk : kProgramParams);
    // Format version 1 for programs; SaveBank writes 2 for banks.
    out.I32(1);
    out.Text(plugin.uID());
    out.I32(plugin.Version());
    // Count clamps an unloaded plug-in's -1 to 0, so the written count and the values that follow
    // agree.
    const int params = Count(plugin.numParams());
    out.I32(params);
    out.Text(NameField(plugin.ProgramName()));
    if (asChunk) {
        // GetChunk with true asks for the program's chunk, where SaveBank passes false for the
        // whole bank.
        const std::vector<std::uint8_t> chunk = plugin.GetChunk(true);
        out.I32(ChunkSize(chunk));
        out.Bytes(chunk);
    } else {
        for (int i = 0; i < params; ++i) out.F32(plugin.GetParameter(i));
    }
}

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    AtomicFile file(path);
    if (!file.Open()) return false;
    // A short write returns before Commit, so the file at `path` is replaced only after every byte
    // has gone out.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) return false;
    return file.Commit();
}

// ---- reading

struct ProgramRecord {
    std::string format;
    std::string pluginId;
    std::int32_t pluginVersion = 0;
    std::string name;
    std::vector<float> params;
    std::vector<std::uint8_t> chunk;
};

std::int32_t ReadI32(BinaryReader& in) {
    std::uint8_t b[4];
    in.Bytes(b, 4);
    return static_cast<std::int32_t>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                     (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
}

std::string Quoted(const std::string& code) { return "\"" + code + "\""; }

// Removes the zero byte and the padding spaces NameField adds: "Lead" + '\0' + spaces becomes
// "Lead".
std::string TrimName(std::string name) {
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    return name;
}

std::vector<std::uint8_t> ReadChunk(BinaryReader& in) {
    const std::int32_t size = ReadI32(in);
    // The negative case has to fail before the cast, or -1 would become a huge unsigned size.
    if (size < 0) in.Fail("the chunk size is negative (" + std::to_string(size) + ")");
    // The size is checked against the file before the buffer is allocated, so a damaged size field
    // can't make an oversized vector.
    in.Require(static_cast<std::uint64_t>(size), "the chunk");
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(size));
    in.Bytes(chunk.data(), chunk.size());
    return chunk;
}

std::vector<float> ReadParams(BinaryReader& in, std::int32_t count) {
    if (count < 0) in.Fail("the parameter count is negative (" + std::to_string(count) + ")");
    // The product is computed in 64 bits, so even 0x7FFFFFFF values times 4 does not wrap.
    in.Require(static_cast<std::uint64_t>(count) * 4, "the parameter values");
    std::vector<float> values(static_cast<std::size_t>(count));
    for (float& v : values) v = std::bit_cast<float>(ReadI32(in));
    return values;
}

// Reads one program (a program file or a record in a bank) up to its last byte. The magic
// and the byte size are not checked: other hosts are not strict about them.
ProgramRecord ReadProgram(BinaryReader& in) {
    in.Require(kProgramHeaderBytes, "the program header");
    ProgramRecord record;
    in.Skip(8);  // magic and byte size
    record.format = in.Raw(4);
    ReadI32(in);  // format version
    record.pluginId = in.Raw(4);
    record.pluginVersion = ReadI32(in);
    const std::int32_t paramCount = ReadI32(in);
    record.name = TrimName(in.Raw(kNameBytes));
    // The format code alone decides the body; for a chunk the parameter count field is read and
    // ignored.
    if (record.format == kProgramChunk) record.chunk = ReadChunk(in);
    else if (record.format == kProgramParams) record.params = ReadParams(in, paramCount);
    else in.Fail("the program format " + Quoted(record.format) + " is unknown");
    return record;
}

void ApplyProgram(TVSTPlugIn& plugin, const ProgramRecord& record) {
    // The name is set in both formats; a chunk then replaces the program's whole state.
    plugin.SetProgramName(record.name);
    if (record.format == kProgramChunk) {
        plugin.SetChunk(record.chunk, true);
        return;
    }
    // Values past the plug-in's own parameters would reach indexes it never expects.
    const int count = std::min(static_cast<int>(record.params.size()), Count(plugin.numParams()));
    // With 120 values in the file and 100 parameters in the plug-in, only indexes 0..99 are set;
    // an unloaded plug-in gets none.
    for (int i = 0; i < count; ++i) plugin.SetParameter(i, record.params[static_cast<std::size_t>(i)]);
}

bool BelongsTo(TVSTPlugIn& plugin, const std::string& pluginId, std::int32_t pluginVersion) {
    // Both the id and the version must match, so a file from another version of the same plug-in
    // counts as foreign.
    return pluginId == plugin.uID() && pluginVersion == plugin.Version();
}

// The largest preset file there can be: a bank header, its chunk size and a chunk as large
// as the signed 32-bit size field allows (banks of parameter values are far smaller).
constexpr std::uint64_t kMaxPresetFileBytes = 156 + 4 + 0x7FFFFFFFull;

// The reader's text starts a sentence; here it follows a colon.
std::string Reason(const FileFormatError& error) {
    std::string text = error.what();
    // "The file ends early" becomes "the file ends early", to follow "could not be read: ".
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

struct BankFile {
    std::string format;
    std::string pluginId;
    std::int32_t pluginVersion = 0;
    std::vector<std::uint8_t> chunk;
    std::vector<ProgramRecord> programs;  // only those the plug-in has room for
};

BankFile ReadBank(BinaryReader& in, int programsWanted) {
    BankFile bank;
    in.SetSection("header");
    // LoadBank has already consumed the magic, so 28 bytes cover the seven fields up to the
    // reserved block.
    in.Require(28 + kBankReservedBytes, "the bank header");
    in.Skip(4);  // byte size
    bank.format = in.Raw(4);
    ReadI32(in);  // format version
    bank.pluginId = in.Raw(4);
    bank.pluginVersion = ReadI32(in);
    const std::int32_t programCount = ReadI32(in);
    ReadI32(in);  // the program that was current
    in.Skip(kBankReservedBytes);
    if (bank.format == kBankChunk) {
        in.SetSection("chunk");
        bank.chunk = ReadChunk(in);
    } else if (bank.format == kBankParams) {
        if (programCount < 0) in.Fail("the program count is negative (" + std::to_string(programCount) + ")");
        // A cheap bound before the loop: each record needs at least 56 bytes, so an inflated count
        // fails here and not after reading many records.
        in.Require(static_cast<std::uint64_t>(programCount) * kProgramHeaderBytes, "the programs");
        for (std::int32_t i = 0; i < programCount; ++i) {
            in.SetSection("program " + std::to_string(i));
            ProgramRecord record = ReadProgram(in);
            // Every record is still parsed, so a damaged record past the plug-in's count fails the
            // whole load; only the first programsWanted are kept.
            if (i < programsWanted) bank.programs.push_back(std::move(record));
        }
    } else {
        in.Fail("the bank format " + Quoted(bank.format) + " is unknown");
    }
    return bank;
}

// Letters are compared upper-cased, so lower-case letters pass too; "Pad/1" becomes "Pad_1".
bool IsFileNameCharacter(char c) {
    static constexpr std::string_view kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-_=+.!@*()[]{} ";
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return kAllowed.find(upper) != std::string_view::npos;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool SaveProgram(TVSTPlugIn& plugin, const std::string& file, Prompts& prompts) {
    // Taken before any call, so a plug-in that had already faulted can still be saved; only a
    // fault during this save refuses the file.
    const bool faultedBefore = plugin.Faulted();
    BigEndianBuffer out;
    WriteProgram(out, plugin, plugin.Has(TEffOption::eoProgramChunks));
    // A faulted call answers 0 or nothing: such a file would replace a good one with blanks.
    if (!faultedBefore && plugin.Faulted()) {
        prompts.ShowMessage(preset_files::kProgramPluginFailed);
        return false;
    }
    if (WriteWholeFile(file, out.Data())) return true;
    prompts.ShowMessage(preset_files::kProgramCannotCreate);
    return false;
}

PresetLoad LoadProgram(TVSTPlugIn& plugin, const std::string& file, bool batch, Prompts& prompts) {
    ProgramRecord record;
    {
        InputFile input(file, kMaxPresetFileBytes);
        if (!input.Stream()) {
            prompts.ShowMessage(preset_files::kProgramCannotOpen);
            prompts.Log("\"" + file + "\" could not be opened: " + input.Problem() + ".");
            return PresetLoad::Failed;
        }
        BinaryReader in(input.Stream(), input.Size());
        try {
            record = ReadProgram(in);
        } catch (const FileFormatError& error) {
            prompts.ShowMessage(preset_files::kProgramCannotRead + Reason(error));
            return PresetLoad::Failed;
        }
    }
    if (!BelongsTo(plugin, record.pluginId, record.pluginVersion)) {
        // Batch mode never asks: one log line, and the file is skipped.
        if (batch) {
            prompts.Log(preset_files::kOtherPluginLogLine);
            return PresetLoad::Declined;
        }
        if (prompts.AskYesNo(preset_files::kProgramOfOtherPlugin) != Answer::Yes) return PresetLoad::Declined;
    }
    ApplyProgram(plugin, record);
    return PresetLoad::Loaded;
}

bool SaveBank(TVSTPlugIn& plugin, const std::string& file, Prompts& prompts) {
    const bool faultedBefore = plugin.Faulted();
    const bool asChunk = plugin.Has(TEffOption::eoProgramChunks);
    const int programs = Count(plugin.numPrograms());
    const int current = plugin.ProgramNr();
    BigEndianBuffer out;
    out.Code(kFileMagic);
    out.I32(kBankByteSize);
    out.Code(asChunk ? kBankChunk : kBankParams);
    out.I32(2);
    out.Text(plugin.uID());
    out.I32(plugin.Version());
    out.I32(programs);
    out.I32(current);
    out.Zeros(kBankReservedBytes);
    if (asChunk) {
        const std::vector<std::uint8_t> chunk = plugin.GetChunk(false);
        out.I32(ChunkSize(chunk));
        out.Bytes(chunk);
    } else {
        for (int i = 0; i < programs; ++i) {
            // Program i is selected so WriteProgram reads its name and values, and the current
            // program is selected again after each record. With current 1, the calls go 0, 1, 1,
            // 1, 2, 1.
            plugin.SetProgramNr(i);
            WriteProgram(out, plugin, false);
            plugin.SetProgramNr(current);
        }
    }
    if (!faultedBefore && plugin.Faulted()) {
        prompts.ShowMessage(preset_files::kBankPluginFailed);
        return false;
    }
    if (WriteWholeFile(file, out.Data())) return true;
    prompts.ShowMessage(preset_files::kBankCannotCreate);
    return false;
}

PresetLoad LoadBank(TVSTPlugIn& plugin, const std::string& file, Prompts& prompts) {
    BankFile bank;
    {
        InputFile input(file, kMaxPresetFileBytes);
        if (!input.Stream()) {
            prompts.ShowMessage(preset_files::kBankCannotOpen);
            prompts.Log("\"" + file + "\" could not be opened: " + input.Problem() + ".");
            return PresetLoad::Failed;
        }
        BinaryReader in(input.Stream(), input.Size());
        // The magic is checked here, so a file that is no preset bank gets a plain reason;
        // ReadBank starts right after it.
        if (in.Remaining() < 4 || in.Raw(4) != kFileMagic) {
            prompts.ShowMessage(std::string(preset_files::kBankCannotRead) + "the file is not a preset bank.");
            return PresetLoad::Failed;
        }
        try {
            bank = ReadBank(in, Count(plugin.numPrograms()));
        } catch (const FileFormatError& error) {
            prompts.ShowMessage(preset_files::kBankCannotRead + Reason(error));
            return PresetLoad::Failed;
        }
    }
    // Unlike LoadProgram, there is no batch mode here: a foreign bank always asks.
    if (!BelongsTo(plugin, bank.pluginId, bank.pluginVersion) &&
        prompts.AskYesNo(preset_files::kBankOfOtherPlugin) != Answer::Yes)
        return PresetLoad::Declined;
    if (bank.format == kBankChunk) {
        plugin.SetChunk(bank.chunk, false);
        return PresetLoad::Loaded;
    }
    // ReadBank kept at most numPrograms records, so every index here exists; the current program
    // is read and selected again around each one.
    for (std::size_t i = 0; i < bank.programs.size(); ++i) {
        const int current = plugin.ProgramNr();
        plugin.SetProgramNr(static_cast<int>(i));
        ApplyProgram(plugin, bank.programs[i]);
        plugin.SetProgramNr(current);
    }
    return PresetLoad::Loaded;
}

std::string ExtractedProgramFile(const std::string& chosenFile, int program, const std::string& programName) {
    // The case-insensitive search finds the first ".FXP" anywhere, so "a.fxp.bak" gives the base
    // "a"; without one, npos keeps the whole name.
    const std::size_t extension = Upper(chosenFile).find(".FXP");
    const std::string base = chosenFile.substr(0, extension);
    std::string number = std::to_string(program);
    // Padded to at least three digits: 7 becomes "007", while 1234 stays as it is.
    // "presets/Synth.fxp", 7 and "Pad/1" give "presets/Synth - 007 - Pad_1.fxp".
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    std::string name = programName;
    for (char& c : name)
        if (!IsFileNameCharacter(c)) c = '_';
    return base + " - " + number + " - " + name + ".fxp";
}

bool ExtractPrograms(TVSTPlugIn& plugin, const std::string& chosenFile, Prompts& prompts) {
    const int current = plugin.ProgramNr();
    bool ok = true;
    // The count is asked for again on each pass, and the first failed save ends the loop; the user
    // has already been told by SaveProgram.
    for (int i = 0; ok && i < Count(plugin.numPrograms()); ++i) {
        plugin.SetProgramNr(i);
        ok = SaveProgram(plugin, ExtractedProgramFile(chosenFile, i, plugin.ProgramName()), prompts);
    }
    plugin.SetProgramNr(current);
    return ok;
}

PresetLoad LoadPresets(TVSTPlugIn& plugin, const std::vector<std::string>& files, Prompts& prompts) {
    if (files.empty()) return PresetLoad::Declined;
    // A single file loads in interactive mode, so a foreign file asks instead of being skipped.
    if (files.size() == 1) return LoadProgram(plugin, files.front(), false, prompts);
    const std::string question =
        "You have selected " + std::to_string(files.size()) + " presets.\r\n\r\nAre you sure you wish to open them?";
    if (prompts.AskYesNo(question) != Answer::Yes) return PresetLoad::Declined;

    // Selecting a program the plug-in does not have leaves the last one selected, and the
    // files past it would overwrite it one after the other.
    const std::size_t room = static_cast<std::size_t>(Count(plugin.numPrograms()));
    const int current = plugin.ProgramNr();
    bool anyLoaded = false;
    bool anyDeclined = false;
    // With 5 files and 3 programs, files 0..2 go into programs 0..2, and the log line below names
    // the two left out.
    for (std::size_t i = 0; i < std::min(files.size(), room); ++i) {
        plugin.SetProgramNr(static_cast<int>(i));
        const PresetLoad result = LoadProgram(plugin, files[i], true, prompts);
        anyLoaded = anyLoaded || result == PresetLoad::Loaded;
        anyDeclined = anyDeclined || result == PresetLoad::Declined;
    }
    plugin.SetProgramNr(current);
    if (files.size() > room)
        prompts.Log("Only the first " + std::to_string(room) + " of " + std::to_string(files.size()) +
                    " presets were opened: the plugin has " + std::to_string(room) + " programs.");
    // One loaded file is enough for Loaded; otherwise any refusal outranks failures, and Failed
    // means every file failed to open or parse.
    if (anyLoaded) return PresetLoad::Loaded;
    return anyDeclined ? PresetLoad::Declined : PresetLoad::Failed;
}

std::string WithPresetExtension(const std::string& name, std::string_view extension) {
    std::string dotted(1, '.');
    dotted.append(extension);
    // The search looks anywhere in the name, so "x.fxp.txt" is left as it is. When the extension
    // is appended, it keeps the case passed in: "Lead" with "FXP" gives "Lead.FXP".
    if (Upper(name).find(Upper(dotted)) != std::string::npos) return name;
    return name + dotted;
}

// Unlike ExtractedProgramFile, the program name is used without replacing any characters.
std::string ProposedProgramFile(TVSTPlugIn& plugin) { return plugin.ProgramName() + ".fxp"; }

}  // namespace velmoran
