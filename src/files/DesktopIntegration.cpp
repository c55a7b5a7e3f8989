/*
 * Builds the text of a shared-mime-info package and a desktop entry, then writes them and the icon
 * under a share folder, each only when its contents differ. It runs the desktop's refresh tools
 * for the files that changed. DesktopExecLine supplies the entry's Exec value and quotes the
 * program path when the path holds a character the entry format treats specially. Errors in
 * creating folders, writing files or spawning tools end that step without a report.
 */
#include "files/DesktopIntegration.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "common/SafeFile.h"

extern char** environ;

namespace velmoran {
namespace {

std::string MimePackage() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"") +
           desktop_files::kMimeType +
           "\">\n"
           "    <comment>Velmoran Track</comment>\n"
           "    <icon name=\"velmoran\"/>\n"
           "    <magic priority=\"50\">\n"
           "      <match type=\"string\" value=\"VELM10\" offset=\"0\"/>\n"
           "    </magic>\n"
           "    <glob pattern=\"*.velm\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

std::string DesktopEntry(const std::string& programPath) {
    return std::string(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Velmoran\n"
               "GenericName=Music Sequencer\n"
               "Comment=Loop-based music sequencer with VST instruments\n"
               "Exec=") +
           DesktopExecLine(programPath) +
           "\n"
           "Icon=velmoran\n"
           "Terminal=false\n"
           "Categories=AudioVideo;Audio;Sequencer;Midi;\n"
           "MimeType=" +
           desktop_files::kMimeType + ";\n";
}

// Writes `text` unless the file holds it already; true when it was written.
bool WriteWhenChanged(const std::string& path, const std::string& text) {
    {
        // A missing or unreadable file fails this comparison and is written; an exact byte match
        // skips the write, and with it the caller's refresh.
        std::ifstream in(path, std::ios::binary);
        if (in && std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == text)
            return false;
    }
    std::error_code ignored;
    // Folder errors are ignored here; if the folder is still missing, Open() below fails and the
    // function returns false.
    std::filesystem::create_directories(FolderOf(path), ignored);
    MakeWritable(path);
    AtomicFile file(path);
    if (!file.Open()) return false;
    if (std::fwrite(text.data(), 1, text.size(), file.Stream()) != text.size()) return false;
    return file.Commit();
}

// Runs a refresh tool found on PATH with its output thrown away; a missing tool is fine.
void RunQuietly(const std::vector<std::string>& command) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp looks up argv[0] on PATH, and when the tool is not found nothing is waited for.
    // The wait is retried after a signal interrupts it, so the refresh has finished before
    // RegisterSongType returns.
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

std::string Under(const std::string& folder, const char* relative) { return folder + "/" + relative; }

}  // namespace

std::string DesktopExecLine(const std::string& programPath) {
    // Desktop entries split the command at blanks and give meaning to a few characters;
    // such a path goes in double quotes with the quoting characters escaped. A literal
    // "%" is "%%", and the value's own escaping doubles every backslash.
    bool plain = !programPath.empty();
    // One special character is enough to force quoting. An empty path is never plain, so it
    // becomes an empty quoted string. Example: "/usr/bin/velmoran" is left as it is and followed
    // by " %f".
    for (char c : programPath)
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`=%").find(c) != std::string_view::npos) plain = false;
    std::string path;
    for (char c : programPath) {
        if (c == '%') path += "%%";
        else path += c;
    }
    if (plain) return path + " %f";
    std::string quoted = "\"";
    // Example: the path /a b/$x is not plain because of the blank and the dollar sign, and comes
    // out as "/a b/\\$x" in double quotes, followed by " %f".
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$') quoted += std::string("\\\\") + c;
        else if (c == '\\') quoted += "\\\\\\\\";
        else if (c == '\n') quoted += "\\n";
        else quoted += c;
    }
    return quoted + "\" %f";
}

int RegisterSongType(const std::string& shareFolder, const std::string& programPath) {
    if (shareFolder.empty() || programPath.empty()) return 0;
    // All three files are attempted even when an earlier one fails; the icon has no refresh step.
    const bool mime = WriteWhenChanged(Under(shareFolder, desktop_files::kMimePackage), MimePackage());
    const bool entry = WriteWhenChanged(Under(shareFolder, desktop_files::kDesktopEntry), DesktopEntry(programPath));
    const bool icon = WriteWhenChanged(Under(shareFolder, desktop_files::kIcon), kProgramIconSvg);
    if (mime) RunQuietly({"update-mime-database", Under(shareFolder, "mime")});
    if (entry) RunQuietly({"update-desktop-database", Under(shareFolder, "applications")});
    // Counts the files actually written, from 0 to 3, so 0 means either that everything was
    // already current or that every write failed.
    return int(mime) + int(entry) + int(icon);
}

}  // namespace velmoran
