/*
 * Runs the rescue-file backup from clock readings passed to Tick(). Tick checks, in order, the
 * enabled flag and path, the due time, a load or save in progress, and an open editor, and only
 * then saves. Every path past the due check rearms the timer. The remaining members test for the
 * rescue file, delete it, and format the backup's log line.
 */
#include "files/AutoBackup.h"

#include <cstdio>
#include <ctime>

#include "common/SafeFile.h"

namespace velmoran {

AutoBackup::AutoBackup(std::string rescuePath) : rescuePath_(std::move(rescuePath)) {}

void AutoBackup::Restart(Clock now, Clock interval) {
    interval_ = interval;
    due_ = now + interval;
}

void AutoBackup::Enable(bool on, Clock now) {
    enabled_ = on;
    if (on) Restart(now, interval_);
}

bool AutoBackup::Tick(Clock now, Song& song, const SongFileOptions& options, bool editorOpen) {
    if (!enabled_ || rescuePath_.empty() || now < due_) return false;
    if (options.busy && (options.busy->Is(Busy::Loading) || options.busy->Is(Busy::Saving))) {
        Restart(now, interval_);
        return false;
    }
    if (editorOpen) {
        Restart(now, kPostponed);
        return false;
    }
    SongFileOptions rescue = options;
    rescue.rescuePath = rescuePath_;
    const bool saved = SaveSong(song, rescuePath_, rescue);
    // The full interval follows every attempt, written or failed, so a failing save is retried 200
    // seconds later and not on each tick.
    Restart(now, kInterval);
    if (saved) options.prompts->Log(BackupLogLine(std::time(nullptr)));
    return saved;
}

bool AutoBackup::RescueFileExists() const { return FileExists(rescuePath_); }

void AutoBackup::DeleteRescueFile() const {
    if (RescueFileExists()) std::remove(rescuePath_.c_str());
}

std::string BackupLogLine(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char time[64] = {};
    std::strftime(time, sizeof time, "%X", &local);
    return std::string(time) + " : Backed up your work...";
}

}  // namespace velmoran
