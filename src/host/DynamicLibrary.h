#pragma once
// A move-only owner of a library opened with dlopen.

#include <string>

namespace velmoran {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Opens `path` (RTLD_LOCAL, so equal symbol names of different plug-ins never collide;
    // the code stays mapped after Close); check IsOpen(), and Error() for the reason.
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

}  // namespace velmoran
