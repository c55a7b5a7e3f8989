#pragma once
// The settings the audio output is opened with, under the names the settings store uses.

namespace velmoran {

struct AudioDeviceSettings {
    int useASIO = -1;           // -1: wave output; 0 or more: the low-latency output
    int MMEsoundCard = -1;      // -1: the system's default device; 0..9: a listed device
    int MMEbufferSize = 2048;   // frames, 768..4096
    int ASIOsoundCard = 0;      // index into the driver list
    int ASIObufferSize = 1024;  // frames
    int resyncASIO = -1;        // 0: restart the driver when playback starts; -1: off
    int sampRate = 44100;       // 44100 or 48000
};

}  // namespace velmoran
