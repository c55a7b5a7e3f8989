#pragma once
// File helpers that keep the user's files whole: a save goes to a new file beside the old
// one, which is replaced only once the new file is completely on disk.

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

// Writes a file through a temporary file in the same folder. Open() creates the temporary
// file, Commit() flushes it to disk and renames it over the target; destroying an
// uncommitted AtomicFile removes the temporary file and leaves the target untouched.
class AtomicFile {
public:
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();                 // false when the temporary file cannot be created
    std::FILE* Stream() const { return file_; }
    bool Commit();               // false when writing, syncing or renaming failed

private:
    void Discard();

    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
};

}  // namespace velmoran
