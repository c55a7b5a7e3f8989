#pragma once
// A move-only owner of a library opened with dlopen.

#include <string>

namespace velmoran {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Opens the file `path` (RTLD_LOCAL, so equal symbol names of different plug-ins never
    // collide; the code stays mapped after Close); a name without a folder is a file in the
    // current folder, never a library searched for. A file whose layout does not fit
    // (LibraryLayoutProblem) is refused before it is mapped. Check IsOpen(), and Error() for
    // the reason.
    explicit DynamicLibrary(const std::string& path);
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Error() const { return error_; }
    // The address of an exported symbol, or nullptr.
    void* Symbol(const char* name) const;
    void Close();

private:
    void* handle_ = nullptr;
    std::string error_;
};

// Why the file at `path` cannot be a whole library: its ELF header, program headers,
// segments or section headers reach past the end of the file (the loader would fault on
// the missing pages), or it is no regular file. "" when it fits, and also for a file that
// cannot be read or is no ELF at all (the loader refuses those with its own reason).
std::string LibraryLayoutProblem(const std::string& path);

}  // namespace velmoran
