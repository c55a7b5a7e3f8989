#pragma once
// File helpers that keep the user's files whole: a save goes to a new file beside the old
// one, which is replaced only once the new file is completely on disk.
//
// A target that is a symbolic link stays a link: the file it points to is the one replaced.
// A target that is not a regular file (a device, a FIFO) is written in place, never renamed
// over, so saving to /dev/null or into a pipe leaves the node as it is.

#include <cstdint>
#include <cstdio>
#include <string>

namespace velmoran {

bool FileExists(const std::string& path);
// Size in bytes of an open file; 0 when it cannot be told.
std::uint64_t FileSizeOf(std::FILE* file);
// Gives the owner write permission when the file lacks it (the "read-only attribute").
void MakeWritable(const std::string& path);
// Folder part of `path` ("" when it has none) and the file-name part.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);
// The running program's file (from /proc/self/exe); empty when the system does not say.
std::string ProgramPath();
// `path` with its extension replaced by `extension` (appended when there is none).
std::string ReplaceExtension(const std::string& path, const std::string& extension);
// True when both paths name one existing file (same device and inode, links followed).
bool SameFile(const std::string& a, const std::string& b);
// The log line beside a fixed failure text: what was tried on which path, and the system's
// reason for `error` (an errno value; 0 gives no reason).
std::string FileFailure(const char* action, const std::string& path, int error);

// Writes a file through a temporary file in the same folder as the file it replaces. Open()
// creates the temporary file, Finish() flushes it to disk, Commit() renames it over the
// target; destroying an uncommitted AtomicFile removes the temporary file and leaves the
// target untouched. Temporary files are named after the target plus ".saving-" and six
// characters; those a killed program left behind are removed by the next Open() for the
// same target (a file still being written is locked and stays).
class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();                 // false when the temporary file cannot be created
    std::FILE* Stream() const { return file_; }
    int Descriptor() const;      // the stream's file descriptor; -1 when not open
    // False for a target written in place (not a regular file): nothing is renamed, and
    // what was written cannot be taken back.
    bool Replaces() const { return !inPlace_; }
    bool Finish();               // flushes and syncs; false when writing or syncing failed
    bool Commit();               // Finish() when not done, then the rename; false on failure
    // The errno value of the first failure, 0 when there was none.
    int Error() const { return error_; }

    // Commits `first`, then `second`. When `second` fails, the file `first` replaced is
    // put back (or `first`'s new file removed when there was none), so either both files
    // are replaced or neither is.
    static bool CommitBoth(AtomicFile& first, AtomicFile& second);

private:
    void Discard();
    bool Fail();  // records errno as the failure's reason; returns false

    std::string target_;    // the file replaced: the given path with its links followed
    std::string temporary_;
    std::FILE* file_ = nullptr;
    bool inPlace_ = false;
    bool finished_ = false;
    int error_ = 0;
};

}  // namespace velmoran
