#pragma once
// The MIDI input and output devices: RtMidi ports, through the ALSA sequencer when the
// machine has one and through JACK MIDI otherwise. One input and one output can be open;
// the input feeds the engine through MidiInputHandler, the output is opened and closed
// but nothing is ever sent to it.
//
// Device numbers are those of the settings: -1 is the recommended device (the first list
// entry), 0..count-1 the system's ports in its order. Messages go through Prompts; every
// failing RtMidi call logs RtMidi's error text (at most 255 characters).

#include <memory>
#include <string>
#include <vector>

#include "common/Prompts.h"
#include "devices/MidiInputHandler.h"
#include "engine/LiveInput.h"

class RtMidiIn;
class RtMidiOut;

namespace velmoran {

namespace midi_messages {
inline constexpr char kInputChanged[] =
    "There has been a change in your MIDI-setup, the preferred MIDI-in device could not be initialised!\r\n\r\n"
    "Please update your settings.";
inline constexpr char kOutputChanged[] =
    "There has been a change in your MIDI-setup, the preferred MIDI-out device could not be initialised!\r\n\r\n"
    "Please update your settings.";
inline constexpr char kRecommendedInput[] = "Recommended MIDI input device";
inline constexpr char kRecommendedOutput[] = "Recommended MIDI output device";
}  // namespace midi_messages

// Where the ports come from: Automatic takes the ALSA sequencer when the machine has one,
// else JACK MIDI.
enum class MidiSystem { Automatic, Alsa, Jack };

class MidiDevices {
public:
    // `input` is the engine's live-input queue for MIDI.
    MidiDevices(LiveInput& input, Prompts& prompts, MidiSystem system = MidiSystem::Automatic);
    ~MidiDevices();
    MidiDevices(const MidiDevices&) = delete;
    MidiDevices& operator=(const MidiDevices&) = delete;

    // "ALSA" or "JACK": the system the ports come from.
    const char* SystemName() const { return system_; }

    int InputCount();
    int OutputCount();
    // The settings boxes: the recommended entry, then every port name; entry i is device i - 1.
    std::vector<std::string> InputList();
    std::vector<std::string> OutputList();
    // At start: a stored device number the system no longer has becomes -1.
    int CheckedInput(int device);
    int CheckedOutput(int device);

    void OpenInput(int device);
    void OpenOutput(int device);
    void CloseInput();
    void CloseOutput();
    // The settings dialog changed a device: the old one closes, the new one opens.
    void ChangeInput(int device);
    void ChangeOutput(int device);

    bool InputOpen() const { return inputOpen_; }
    // The port the open input listens to.
    const std::string& InputName() const { return inputName_; }
    bool OutputOpen() const { return outputOpen_; }
    // Set when opening or starting the input failed.
    bool InputError() const { return inputError_; }

    MidiInputHandler& Handler() { return handler_; }
    // Writes what the input thread has to report to the log; on the thread owning Prompts.
    void FlushLog() { handler_.FlushLog(prompts_); }

private:
    struct ErrorSink;
    static void InputCallback(double stamp, std::vector<unsigned char>* message, void* handler);
    // The port that -1 stands for.
    int RecommendedPort(bool input);

    Prompts& prompts_;
    MidiInputHandler handler_;
    const char* system_ = "none";
    std::unique_ptr<ErrorSink> errors_;
    std::unique_ptr<RtMidiIn> in_;
    std::unique_ptr<RtMidiOut> out_;
    bool inputOpen_ = false;
    bool outputOpen_ = false;
    bool inputError_ = false;
    std::string inputName_;
};

}  // namespace velmoran
