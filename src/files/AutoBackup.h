#pragma once
// The backup timer: every 200 seconds the song is written to the rescue file, which is
// deleted again at a normal exit, so that one left over means the program crashed. While
// a plug-in editor is open the backup is put off by 50 seconds at a time, since editors
// are where plug-ins are most fragile. A backup never interrupts a load or a save.
//
// The timer is driven from outside: the window calls Tick() with a monotonic clock
// reading, tests with readings of their own.

#include <chrono>
#include <ctime>
#include <string>

#include "common/BusyState.h"
#include "files/SongFile.h"
#include "song/Song.h"

namespace velmoran {

class AutoBackup {
public:
    using Clock = std::chrono::milliseconds;  // any monotonic reading
    static constexpr Clock kInterval{200000};
    static constexpr Clock kPostponed{50000};

    explicit AutoBackup(std::string rescuePath = {});

    const std::string& RescuePath() const { return rescuePath_; }
    void SetRescuePath(std::string path) { rescuePath_ = std::move(path); }

    // Starts the timer with the full interval from `now`, or stops it.
    void Enable(bool on, Clock now);
    bool Enabled() const { return enabled_; }
    Clock Interval() const { return interval_; }
    Clock Due() const { return due_; }

    // One timer check. Does nothing before the timer is due. When due: waits another
    // interval while `options.busy` says a song is loading or saving; puts the backup off
    // by 50 seconds while `editorOpen`; otherwise writes `song` to the rescue path (no
    // plug-in state capture, no frozen-channel file) and logs the time. True when a
    // backup was written.
    bool Tick(Clock now, Song& song, const SongFileOptions& options, bool editorOpen);

    bool RescueFileExists() const;
    void DeleteRescueFile() const;

private:
    void Restart(Clock now, Clock interval);

    std::string rescuePath_;
    bool enabled_ = false;
    Clock interval_ = kInterval;
    Clock due_{0};
};

// The log line of a backup: the local time in the locale's long form and the message.
std::string BackupLogLine(std::time_t when);

}  // namespace velmoran
