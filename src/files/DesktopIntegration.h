#pragma once
// Registers the song type with the desktop: a shared-mime-info package for
// application/x-velmoran-track (*.velm), a desktop entry that opens such files with the
// program, and the program's icon, all in the user's share folder. The desktop's caches
// are refreshed when something changed and the refresh tools exist. Every failure is
// skipped silently: the program runs the same without the registration.

#include <string>

namespace velmoran {

namespace desktop_files {
inline constexpr char kMimeType[] = "application/x-velmoran-track";
inline constexpr char kMimePackage[] = "mime/packages/velmoran.xml";
inline constexpr char kDesktopEntry[] = "applications/velmoran.desktop";
inline constexpr char kIcon[] = "icons/hicolor/scalable/apps/velmoran.svg";
}  // namespace desktop_files

extern const char* const kProgramIconSvg;

// Writes the three files under `shareFolder` for the program at `programPath`. Returns
// the number of files that were written anew (0 when all were up to date).
int RegisterSongType(const std::string& shareFolder, const std::string& programPath);

// The desktop entry's command for the program: the path, quoted when it needs to be,
// followed by the file argument.
std::string DesktopExecLine(const std::string& programPath);

}  // namespace velmoran
