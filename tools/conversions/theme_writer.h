// Building an Xcursor theme folder, or a folder of Windows cursors, so that a failure or a kill
// leaves no half theme: everything is made in DIR/.building-PID/ and moved into place at the end.
#pragma once

#include <string>
#include <vector>

#include "tools/cursors/cursor_animation.h"

namespace anitool {

// What a build makes: an Xcursor theme (cursors/ and index.theme) or a Windows cursor pack (its
// cursor files and install.inf, side by side).
enum class BuildKind { XTheme, WindowsPack };

class ThemeBuild {
  public:
    ThemeBuild() = default;
    ThemeBuild(const ThemeBuild&) = delete;
    ThemeBuild& operator=(const ThemeBuild&) = delete;
    // Removes the build folder (and THEME_DIR when Begin made it and Finish did not end), and
    // lets the lock go.
    ~ThemeBuild();

    // Makes THEME_DIR when it does not exist (its parent must) and locks it for the run. A
    // THEME_DIR that holds anything but build folders this tool left is refused unless
    // bReplace; one that another run builds in is always refused. Only then are the build
    // folders of dead runs removed and this run's made (with its mark, and for an X theme its
    // cursors/ folder).
    bool Begin(const std::string& themeDir, bool bReplace, std::string& error,
               BuildKind kind = BuildKind::XTheme);

    // The build folder, where a pack's files are written before FinishPack.
    const std::string& buildDir() const { return buildDir_; }

    // Writes the cursor of role (an index of CursorRoles()) under its X name, with its aliases.
    bool AddCursor(size_t role, const CursorAnimation& animation, std::string& error);

    // Writes index.theme, syncs, and moves cursors/ and index.theme into THEME_DIR (replacing
    // only those two), then removes the build folder.
    bool Finish(const std::string& name, const std::string& comment, std::string& error);

    // Moves FILES (names of regular files in the build folder, written with Durability::Later or
    // on disk already) into THEME_DIR, the last one last, replacing files of those names; an
    // entry of such a name that is not a regular file (a link, a folder) is refused before
    // anything moves. Syncs first, and the folder after.
    bool FinishPack(const std::vector<std::string>& files, std::string& error);

  private:
    // Syncs THEME_DIR after a move into it, and removes the build folder.
    bool Done(std::string& error);

    std::string themeDir_;
    std::string buildDir_;
    bool bMadeThemeDir_ = false;
    bool bFinished_ = false;
    int lockFd_ = -1;  ///< THEME_DIR, open and locked while the run lasts
};

// Text fit for one line of index.theme: control characters become spaces, blanks are trimmed.
std::string ThemeLineText(const std::string& text);

}  // namespace anitool
