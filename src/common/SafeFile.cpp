/*
 * Path helpers built on stat, readlink and searches for the last '/', plus AtomicFile, which saves
 * through a temporary file. Its constructor follows links to the real target. Open() sweeps old
 * temporaries and creates a locked one beside the target, or opens a non-regular target directly.
 * Finish() flushes and fsyncs, Commit() renames over the target, and Discard() closes and unlinks
 * whatever is left. error_ keeps the first errno.
 */
#include "common/SafeFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {

// False for an empty path, a missing file and anything that is not a regular file, such as a
// folder; links are followed.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t FileSizeOf(std::FILE* file) {
    struct stat st {};
    return ::fstat(::fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

void MakeWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ProgramPath() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only a dot after the last slash counts: "a.b/song" with "wav" gives "a.b/song.wav", and
// "a/song.txt" gives "a/song.wav".
std::string ReplaceExtension(const std::string& path, const std::string& extension) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + "." + extension;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string FileFailure(const char* action, const std::string& path, int error) {
    std::string line = std::string(action) + " \"" + path + "\"";
    if (error != 0) line += std::string(": ") + std::strerror(error);
    return line + ".";
}

namespace {

constexpr char kTemporaryMark[] = ".saving-";
constexpr std::size_t kTemporaryRandom = 6;  // the characters mkstemp fills in

// The folder to list for `path`'s neighbours.
std::string FolderToList(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they end at, which need not exist yet.
std::string FollowLinks(std::string path) {
    // The 40-hop cap ends a loop of links; readlink fails and ends the loop early once the path is
    // not a link or does not exist.
    for (int hop = 0; hop < 40; ++hop) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) break;
        std::string next(target, static_cast<std::size_t>(n));
        if (next[0] != '/') {
            const auto slash = path.find_last_of('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
    return path;
}

// Removes the temporary files that saves to `target` left when they were killed. A save
// still running holds a lock on its file, which keeps it.
void RemoveLeftovers(const std::string& target) {
    const std::string folder = FolderToList(target);
    const std::string prefix = FileNameOf(target) + kTemporaryMark;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Only names made of exactly the target's name, the mark and six more characters are
        // considered.
        if (name.size() != prefix.size() + kTemporaryRandom || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW skips a link bearing such a name, and O_NONBLOCK keeps a FIFO from stalling
        // the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // The non-blocking lock is granted only when no running save holds it, so only abandoned
        // temporaries are removed.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

// A fresh name beside `target` of the kind RemoveLeftovers() recognises.
std::string FreeTemporaryName(const std::string& target) {
    // mkostemp both picks and creates an unused name; the file is removed at once so that link()
    // in CommitBoth can create it. The result is empty when no name could be made.
    std::string pattern = target + kTemporaryMark + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {};
    ::close(fd);
    ::unlink(pattern.c_str());
    return pattern;
}

}  // namespace

AtomicFile::AtomicFile(std::string target) : target_(FollowLinks(std::move(target))) {}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Fail() {
    // Only the first failure is kept; errno 0 becomes EIO so that Error() is non-zero after any
    // failure.
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return false;
}

int AtomicFile::Descriptor() const { return file_ ? ::fileno(file_) : -1; }

bool AtomicFile::Open() {
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    inPlace_ = exists && !S_ISREG(st.st_mode);
    if (inPlace_) {
        // A device or a FIFO takes the bytes as they come; a folder refuses them here.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return Fail();
        file_ = ::fdopen(fd, "wb");
        if (!file_) {
            Fail();
            ::close(fd);
            return false;
        }
        return true;
    }
    RemoveLeftovers(target_);
    std::string pattern = target_ + kTemporaryMark + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Fail();
    temporary_ = pattern;
    ::flock(fd, LOCK_EX | LOCK_NB);  // marks the file as in use until it is closed
    // Keep the owner and permissions of the file being replaced, plus the owner's write bit.
    mode_t mode = 0644;
    if (exists) {
        mode = static_cast<mode_t>((st.st_mode & 07777) | S_IWUSR);
        // The result is ignored; when the owner cannot be changed, the new file keeps the saving
        // user's.
        [[maybe_unused]] const int owned = ::fchown(fd, st.st_uid, st.st_gid);
    } else {
        // umask can only be read by setting it, so it is set to 0 and put back at once; with a
        // mask of 022 the mode becomes 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        Fail();
        ::close(fd);
        Discard();
        return false;
    }
    return true;
}

bool AtomicFile::Finish() {
    if (error_ != 0) return false;
    if (!file_) {
        errno = EBADF;
        return Fail();
    }
    // Finish() may run twice, once from CommitBoth and again inside Commit(); the second call does
    // nothing.
    if (finished_) return true;
    if (std::fflush(file_) != 0 || std::ferror(file_)) return Fail();
    // Devices and pipes have nothing to sync.
    if (::fsync(::fileno(file_)) != 0 && !(inPlace_ && (errno == EINVAL || errno == EROFS || errno == ENOTSUP)))
        return Fail();
    finished_ = true;
    return true;
}

bool AtomicFile::Commit() {
    // The temporary file sits in the target's folder, so rename stays on one file system and
    // replaces the target in one step.
    if (!Finish() || (!inPlace_ && ::rename(temporary_.c_str(), target_.c_str()) != 0)) {
        Fail();
        Discard();
        return false;
    }
    // The temporary name no longer exists after the rename; clearing it keeps Discard() from
    // unlinking that name later.
    temporary_.clear();
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    // A renamed file was synced before; only bytes written in place can still be lost here.
    return closed || !inPlace_ || Fail();
}

bool AtomicFile::CommitBoth(AtomicFile& first, AtomicFile& second) {
    if (!first.Finish() || !second.Finish()) {
        first.Discard();
        second.Discard();
        return false;
    }
    // A second name for the file `first` replaces, to put it back should `second` fail.
    struct stat st {};
    // Only a replacing save whose target exists has a previous file to keep.
    const bool hadPrevious = first.Replaces() && ::lstat(first.target_.c_str(), &st) == 0;
    std::string kept = hadPrevious ? FreeTemporaryName(first.target_) : std::string();
    // A hard link keeps the old file's contents alive after the rename; when it cannot be made,
    // nothing will be restored.
    if (!kept.empty() && ::link(first.target_.c_str(), kept.c_str()) != 0) kept.clear();
    auto drop = [&] {
        if (!kept.empty()) ::unlink(kept.c_str());
    };
    if (!first.Commit()) {
        drop();
        second.Discard();
        return false;
    }
    if (second.Commit()) {
        drop();
        return true;
    }
    // The kept link is renamed back over first's target; with no previous file, first's new file
    // is removed instead. An in-place first cannot be taken back.
    if (!kept.empty()) ::rename(kept.c_str(), first.target_.c_str());
    else if (first.Replaces() && !hadPrevious) ::unlink(first.target_.c_str());
    return false;
}

void AtomicFile::Discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

}  // namespace velmoran
