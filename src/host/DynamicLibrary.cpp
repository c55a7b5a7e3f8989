#include "host/DynamicLibrary.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmoran {
namespace {

constexpr char kCutShort[] = "the library is cut short or damaged: ";

// An open file closed on scope exit.
class Descriptor {
public:
    explicit Descriptor(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Whether `count` records of `size` bytes from `offset` lie within `fileSize`, without
// overflowing on the damaged figures.
bool Fits(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t fileSize) {
    if (offset > fileSize) return false;
    return size == 0 || count <= (fileSize - offset) / size;
}

bool ReadAt(int fd, void* to, std::size_t bytes, std::uint64_t offset) {
    auto* out = static_cast<char*>(to);
    while (bytes > 0) {
        const ssize_t n = ::pread(fd, out, bytes, static_cast<off_t>(offset));
        if (n <= 0) return false;
        out += n;
        bytes -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The checks for one ELF class (Elf32_* or Elf64_* records).
template <typename Ehdr, typename Phdr, typename Shdr>
std::string LayoutProblem(int fd, std::uint64_t fileSize) {
    Ehdr header;
    if (fileSize < sizeof header || !ReadAt(fd, &header, sizeof header, 0))
        return std::string(kCutShort) + "its ELF header does not fit in the file";
    if (header.e_phnum > 0 && header.e_phentsize != sizeof(Phdr))
        return "the library is damaged: its program headers have the wrong size";
    if (!Fits(header.e_phoff, header.e_phnum, sizeof(Phdr), fileSize))
        return std::string(kCutShort) + "its program headers do not fit in the file";
    std::vector<Phdr> segments(header.e_phnum);
    if (!segments.empty() && !ReadAt(fd, segments.data(), segments.size() * sizeof(Phdr), header.e_phoff))
        return std::string(kCutShort) + "its program headers do not fit in the file";
    // The loader maps every segment's file part and touches it; a page past the end of the
    // file raises SIGBUS inside the loader, where no guard can catch it.
    for (const Phdr& segment : segments)
        if (segment.p_filesz != 0 && !Fits(segment.p_offset, 1, segment.p_filesz, fileSize))
            return std::string(kCutShort) + "its segments do not fit in the file";
    // Section headers are not loaded, but a library cut anywhere before its end loses them.
    if (header.e_shoff != 0 && !Fits(header.e_shoff, header.e_shnum, header.e_shentsize, fileSize))
        return std::string(kCutShort) + "its section headers do not fit in the file";
    return "";
}

// dlopen searches the system's library folders for a name without a slash; a plug-in path
// always means a file, so such a name is made relative to the current folder.
std::string ExplicitPath(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

}  // namespace

std::string LibraryLayoutProblem(const std::string& path) {
    const Descriptor file(path);
    struct stat st {};
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0) return "";  // the loader will say why
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    const auto size = static_cast<std::uint64_t>(st.st_size);
    unsigned char ident[EI_NIDENT] = {};
    if (size < EI_NIDENT || !ReadAt(file.Get(), ident, EI_NIDENT, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return "";
    if (ident[EI_CLASS] == ELFCLASS64) return LayoutProblem<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(file.Get(), size);
    if (ident[EI_CLASS] == ELFCLASS32) return LayoutProblem<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(file.Get(), size);
    return "";
}

DynamicLibrary::DynamicLibrary(const std::string& path) {
    const std::string file = ExplicitPath(path);
    error_ = LibraryLayoutProblem(file);
    if (!error_.empty()) return;
    // RTLD_NODELETE: some plug-ins leave threads running after they are closed, and their
    // code must not be unmapped under them.
    handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* reason = ::dlerror();
        error_ = reason ? reason : "the library could not be opened";
    }
}

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

void DynamicLibrary::Close() {
    if (handle_) ::dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace velmoran
