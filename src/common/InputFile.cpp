#include "common/InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {
namespace {

std::string WhatItIs(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a folder, not a file";
    if (S_ISFIFO(mode)) return "it is a named pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
    if (S_ISSOCK(mode)) return "it is a socket, not a file";
    return "it is not a regular file";
}

}  // namespace

InputFile::InputFile(const std::string& path, std::uint64_t maxBytes) { Open(path, maxBytes); }

void InputFile::Open(const std::string& path, std::uint64_t maxBytes) {
    // The kind is checked before opening, because opening a named pipe waits for a writer
    // and opening a device can act on it; the open itself never waits, and the kind is
    // checked again on what was opened, in case the path changed in between.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Refuse(InputProblem::CannotOpen, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Refuse(InputProblem::NotAFile, WhatItIs(st.st_mode));
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return Refuse(InputProblem::CannotOpen, std::strerror(errno));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse(InputProblem::NotAFile, WhatItIs(st.st_mode));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > maxBytes) {
        ::close(fd);
        return Refuse(InputProblem::TooLarge,
                      "it is larger than any such file (" + std::to_string(size) + " bytes)");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = ::fdopen(fd, "rb");
    if (!file_) {
        const int error = errno;
        ::close(fd);
        return Refuse(InputProblem::CannotOpen, std::strerror(error));
    }
    size_ = size;
}

InputFile::~InputFile() {
    if (file_) std::fclose(file_);
}

void InputFile::Refuse(InputProblem kind, std::string problem) {
    kind_ = kind;
    problem_ = std::move(problem);
}

}  // namespace velmoran
