#pragma once
// The one way the program opens a file it reads. Only a regular file will do: a folder
// fails every read, a named pipe blocks the open until someone writes to it, and a device
// such as /dev/zero never ends. Those are refused before anything is read, and a reader
// that holds a whole file in memory names a size above which no real file of its kind
// exists, so a huge file is refused instead of filling the memory.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace velmoran {

enum class InputProblem {
    None,
    CannotOpen,  // missing, no permission, ...: Problem() holds the system's reason
    NotAFile,    // a folder, a named pipe, a device or a socket
    TooLarge,    // larger than the reader's limit
};

class InputFile {
public:
    static constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

    // Opens `path` for reading when it is a regular file of at most `maxBytes` bytes.
    explicit InputFile(const std::string& path, std::uint64_t maxBytes = kAnySize);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The open file positioned at its start; nullptr when it was refused.
    std::FILE* Stream() const { return file_; }
    std::uint64_t Size() const { return size_; }
    InputProblem Kind() const { return kind_; }
    // Why the file was refused, to follow a colon: "it is a folder", "it is larger than any
    // such file (N bytes)", the system's reason ("No such file or directory"); empty when open.
    const std::string& Problem() const { return problem_; }

private:
    void Open(const std::string& path, std::uint64_t maxBytes);
    void Refuse(InputProblem kind, std::string problem);

    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    InputProblem kind_ = InputProblem::None;
    std::string problem_;
};

}  // namespace velmoran
