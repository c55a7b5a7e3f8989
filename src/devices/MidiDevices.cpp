/*
 * Runs the MIDI ports through RtMidi, on the ALSA sequencer or JACK, with at most one open port in
 * each direction. The constructor picks the API, creates an input client and an output client, and
 * sends RtMidi's errors to ErrorSink. Each Open call clears the sink's failure flag, opens a port,
 * then reads the flag back to learn whether RtMidi reported a failure during that call. Incoming
 * messages go from RtMidi's thread through InputCallback into MidiInputHandler. The port lists put
 * the recommended entry first, so list entry i is device i - 1.
 */
#include "devices/MidiDevices.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <RtMidi.h>

namespace velmoran {

namespace {
constexpr char kClientName[] = "Velmoran";
constexpr char kInputPortName[] = "MIDI in";
constexpr char kOutputPortName[] = "MIDI out";
constexpr std::size_t kErrorTextLimit = 255;

RtMidi::Api ChooseApi(MidiSystem system) {
    std::vector<RtMidi::Api> compiled;
    RtMidi::getCompiledApi(compiled);
    auto has = [&](RtMidi::Api api) { return std::find(compiled.begin(), compiled.end(), api) != compiled.end(); };
    std::error_code error;
    const bool alsa = has(RtMidi::LINUX_ALSA);
    const bool jack = has(RtMidi::UNIX_JACK);
    switch (system) {
    // An explicitly requested system gives UNSPECIFIED, meaning no MIDI at all, when RtMidi was
    // built without it.
    case MidiSystem::Alsa: return alsa ? RtMidi::LINUX_ALSA : RtMidi::UNSPECIFIED;
    case MidiSystem::Jack: return jack ? RtMidi::UNIX_JACK : RtMidi::UNSPECIFIED;
    case MidiSystem::Automatic: break;
    }
    // Automatic takes ALSA only when the sequencer device node exists; the error_code overload
    // makes exists report false instead of throwing.
    if (alsa && std::filesystem::exists("/dev/snd/seq", error)) return RtMidi::LINUX_ALSA;
    return jack ? RtMidi::UNIX_JACK : RtMidi::UNSPECIFIED;
}

// substr keeps the whole text when it is shorter than the limit.
std::string Limited(const std::string& text) { return text.substr(0, kErrorTextLimit); }

template <typename Port>
std::unique_ptr<Port> Create(RtMidi::Api api, Prompts& prompts) {
    // A client that cannot be created is logged, and the null result leaves that direction without
    // ports.
    try {
        return std::make_unique<Port>(api, kClientName);
    } catch (const RtMidiError& error) {
        prompts.Log(Limited(error.getMessage()));
        return nullptr;
    }
}

// Ports of our own client and the sequencer's pass-through port are never the one a
// user means by the recommended device.
bool Recommendable(const std::string& name) {
    // rfind from position 0 is a prefix test: it matches only names that start with the client
    // name.
    return name.rfind(kClientName, 0) != 0 && name.find("Midi Through") == std::string::npos;
}
}  // namespace

// RtMidi reports failures of calls made on our thread through here; the text goes to the
// log. Reports from its own threads cannot reach the log from there and count as input
// errors instead.
struct MidiDevices::ErrorSink {
    Prompts& prompts;
    MidiInputHandler& handler;
    std::thread::id owner = std::this_thread::get_id();
    bool failed = false;

    static void OnError(RtMidiError::Type type, const std::string& text, void* self) {
        auto& sink = *static_cast<ErrorSink*>(self);
        if (type == RtMidiError::DEBUG_WARNING) return;
        // The log belongs to the owning thread, so a report from RtMidi's own thread only
        // increments a fault counter in the handler.
        if (std::this_thread::get_id() != sink.owner) {
            sink.handler.Report(MidiInputHandler::Fault::Error);
            return;
        }
        sink.prompts.Log(Limited(text));
        // Any type other than a warning marks the current open call as failed.
        if (type != RtMidiError::WARNING) sink.failed = true;
    }
};

MidiDevices::MidiDevices(LiveInput& input, Prompts& prompts, MidiSystem system)
    : prompts_(prompts), handler_(input), errors_(std::make_unique<ErrorSink>(ErrorSink{prompts, handler_})) {
    RtMidi::Api api = ChooseApi(system);
    if (api == RtMidi::UNSPECIFIED) return;
    in_ = Create<RtMidiIn>(api, prompts_);
    // The JACK fallback happens only in Automatic; an explicit ALSA choice stays ALSA.
    if (!in_ && api == RtMidi::LINUX_ALSA && system == MidiSystem::Automatic) {
        // A sequencer device that cannot be opened: JACK may still have ports.
        api = RtMidi::UNIX_JACK;
        in_ = Create<RtMidiIn>(api, prompts_);
    }
    // The output uses the API that was settled for the input, even if no input client could be
    // created.
    out_ = Create<RtMidiOut>(api, prompts_);
    if (in_) {
        in_->setErrorCallback(&ErrorSink::OnError, errors_.get());
        // RtMidi's flags are system exclusive, timing and active sensing: system exclusive is let
        // through, the other two are dropped.
        in_->ignoreTypes(false, true, true);  // system exclusive is checked for completeness
    }
    if (out_) out_->setErrorCallback(&ErrorSink::OnError, errors_.get());
    // system_ stays "none" when neither client exists.
    if (in_ || out_) system_ = api == RtMidi::LINUX_ALSA ? "ALSA" : "JACK";
}

MidiDevices::~MidiDevices() {
    CloseInput();
    CloseOutput();
}

int MidiDevices::InputCount() { return in_ ? static_cast<int>(in_->getPortCount()) : 0; }
int MidiDevices::OutputCount() { return out_ ? static_cast<int>(out_->getPortCount()) : 0; }

std::vector<std::string> MidiDevices::InputList() {
    std::vector<std::string> list = {midi_messages::kRecommendedInput};
    const int count = InputCount();
    for (int i = 0; i < count; ++i) list.push_back(in_->getPortName(static_cast<unsigned>(i)));
    return list;
}

std::vector<std::string> MidiDevices::OutputList() {
    std::vector<std::string> list = {midi_messages::kRecommendedOutput};
    const int count = OutputCount();
    for (int i = 0; i < count; ++i) list.push_back(out_->getPortName(static_cast<unsigned>(i)));
    return list;
}

int MidiDevices::CheckedInput(int device) { return device < -1 || device >= InputCount() ? -1 : device; }
int MidiDevices::CheckedOutput(int device) { return device < -1 || device >= OutputCount() ? -1 : device; }

int MidiDevices::RecommendedPort(bool input) {
    const std::vector<std::string> names = input ? InputList() : OutputList();
    // The loop starts at 1 to skip the recommended entry. Example: [Recommended, "Midi Through:0",
    // "Keyboard:0"] gives port 1. With no recommendable name it falls back to port 0.
    for (std::size_t i = 1; i < names.size(); ++i)
        if (Recommendable(names[i])) return static_cast<int>(i - 1);
    return 0;
}

// Called on RtMidi's thread; the time stamp is not used.
void MidiDevices::InputCallback(double, std::vector<unsigned char>* message, void* handler) {
    if (message != nullptr) static_cast<MidiInputHandler*>(handler)->Message(message->data(), message->size());
}

void MidiDevices::OpenInput(int device) {
    const int count = InputCount();
    // A count of 0 means there is no client or no port: nothing opens and no message is shown.
    if (count == 0) return;
    // A stored device past the end of the list means the setup changed, so the user is told and no
    // port opens.
    if (device >= count) {
        prompts_.ShowMessage(midi_messages::kInputChanged);
        return;
    }
    CloseInput();
    const int port = device < 0 ? RecommendedPort(true) : device;
    errors_->failed = false;
    // The callback is set before the port opens, so the first messages already have a handler.
    in_->setCallback(&InputCallback, &handler_);
    in_->openPort(static_cast<unsigned>(port), kInputPortName);
    // The flag covers only the openPort call, because it was cleared just before it.
    inputError_ = errors_->failed;
    if (inputError_) {
        in_->closePort();
        in_->cancelCallback();
        return;
    }
    inputOpen_ = true;
    inputName_ = in_->getPortName(static_cast<unsigned>(port));
}

void MidiDevices::OpenOutput(int device) {
    const int count = OutputCount();
    if (count == 0) return;
    if (device >= count) {
        prompts_.ShowMessage(midi_messages::kOutputChanged);
        return;
    }
    CloseOutput();
    const int port = device < 0 ? RecommendedPort(false) : device;
    errors_->failed = false;
    out_->openPort(static_cast<unsigned>(port), kOutputPortName);
    if (errors_->failed) {
        out_->closePort();
        return;
    }
    outputOpen_ = true;
}

// It does nothing when no input is open, so the destructor and ChangeInput may call it at any
// time.
void MidiDevices::CloseInput() {
    if (!inputOpen_) return;
    in_->closePort();
    in_->cancelCallback();
    inputOpen_ = false;
}

void MidiDevices::CloseOutput() {
    if (!outputOpen_) return;
    out_->closePort();
    outputOpen_ = false;
}

void MidiDevices::ChangeInput(int device) {
    CloseInput();
    // If the new device cannot open, the old one stays closed.
    OpenInput(device);
}

void MidiDevices::ChangeOutput(int device) {
    CloseOutput();
    OpenOutput(device);
}

}  // namespace velmoran
