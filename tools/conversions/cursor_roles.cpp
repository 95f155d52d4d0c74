// The role table: Windows value names, X names with their aliases, and usual file names.
#include "tools/conversions/cursor_roles.h"

#include <cctype>

namespace anitool {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can be.
std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Built once, on the first call, and shared by the three lookups below, whose role results are
// indices into it. Order matters twice: the lookups return the first match, and an alias's
// position becomes its rank in RoleByXName, so moving an alias changes which name is preferred.
// The file stems must stay lower case with letters and digits only, because RoleByFileName
// compares them with text folded that way.
const std::vector<CursorRole>& CursorRoles() {
    // The hash names are those that Qt and GTK programs of the X11 era ask for (digests of the
    // core cursor bitmaps); only ones whose role is beyond doubt are listed.
    static const std::vector<CursorRole> roles = {
        {"Arrow",
         "left_ptr",
         {"default", "arrow", "top_left_arrow"},
         {"normal", "normalselect", "arrow", "pointer", "aeroarrow"}},
        {"Help",
         "help",
         {"question_arrow", "whats_this", "left_ptr_help", "d9ce0ab605698f320427677b458ad60b",
          "5c6cd98b3f3ebcb1f9c7f1c204630408"},
         {"help", "helpselect", "helpsel", "aerohelpsel"}},
        {"AppStarting",
         "progress",
         {"left_ptr_watch", "half-busy", "3ecb610c1bf2410f44200f48c40d3599",
          "00000000000000020006000e7e9ffc3f", "08e8e1c95fe2fc01f976f1e063a24ccd"},
         {"working", "work", "workinginbackground", "appstarting", "aeroworking"}},
        {"Wait", "wait", {"watch"}, {"busy", "wait", "aerobusy"}},
        {"Crosshair",
         "crosshair",
         {"cross", "tcross"},
         {"precision", "precisionselect", "cross", "crosshair"}},
        {"IBeam", "text", {"xterm", "ibeam"}, {"text", "textselect", "beam", "ibeam"}},
        {"NWPen", "pencil", {}, {"handwriting", "pen", "nwpen", "aeropen"}},
        {"No",
         "not-allowed",
         {"no-drop", "forbidden", "crossed_circle", "03b6e0fcb3499374a867c041f52298f0"},
         {"unavailable", "no", "unavail", "aerounavail"}},
        {"SizeNS",
         "ns-resize",
         {"size_ver", "sb_v_double_arrow", "v_double_arrow", "n-resize", "s-resize", "row-resize",
          "00008160000006810000408080010102"},
         {"vert", "vertical", "verticalresize", "sizens", "aerons"}},
        {"SizeWE",
         "ew-resize",
         {"size_hor", "sb_h_double_arrow", "h_double_arrow", "e-resize", "w-resize", "col-resize",
          "028006030e0e7ebffc7f7070c0600140"},
         {"horz", "horizontal", "horizontalresize", "sizewe", "aeroew"}},
        {"SizeNWSE",
         "nwse-resize",
         {"size_fdiag", "bd_double_arrow", "nw-resize", "se-resize",
          "c7088f0f3e6c8088236ef8e1e3e70000"},
         {"dgn1", "diagonal1", "diagonalresize1", "sizenwse", "aeronwse"}},
        {"SizeNESW",
         "nesw-resize",
         {"size_bdiag", "fd_double_arrow", "ne-resize", "sw-resize",
          "fcf1c3c7cd4491d801f1e1c78f100000"},
         {"dgn2", "diagonal2", "diagonalresize2", "sizenesw", "aeronesw"}},
        {"SizeAll",
         "move",
         {"fleur", "all-scroll", "size_all", "4498f0e0c1937ffe01fd06f973665830",
          "9081237383d90e509aa00f00170e968f"},
         {"move", "sizeall", "aeromove"}},
        {"UpArrow",
         "up-arrow",
         {"center_ptr"},
         {"alternate", "alternateselect", "alt", "up", "uparrow", "aeroup"}},
        {"Hand",
         "pointer",
         {"hand", "hand1", "hand2", "pointing_hand", "9d800788f1b08800ae810202380a0822",
          "e29285e634086352946a0e7090d73106"},
         {"link", "linkselect", "hand", "aerolink"}},
        {"Pin", "pin", {}, {"pin", "locationselect", "aeropin"}},
        {"Person", "person", {}, {"person", "personselect", "aeroperson"}},
    };
    return roles;
}

// Both sides are lowered, as the table keeps the mixed case of names such as "IBeam". The result
// is an index into CursorRoles(), to be checked against npos before use.
size_t RoleByWindowsName(const std::string& name) {
    const std::string wanted = Lower(name);
    const std::vector<CursorRole>& roles = CursorRoles();
    for (size_t k = 0; k < roles.size(); ++k) {
        if (Lower(roles[k].pszWindows) == wanted) return k;
    }
    return std::string::npos;
}

// Expects a bare file name: the letters of a folder in front would be folded into the stem and
// spoil the match. "Normal Select.ani" is cut to "Normal Select", folded to "normalselect" and
// found under role 0, Arrow. File stems and X names are separate vocabularies: "pointer" is Arrow
// here but Hand in RoleByXName.
size_t RoleByFileName(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    // Only the last dot starts an extension, and a dot in first place starts none, so ".ani" keeps
    // its whole name rather than an empty stem.
    const std::string stem =
        dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    std::string folded;
    for (const char c : stem) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The 0x80 test keeps the result ASCII whatever the locale's isalnum accepts. Spaces,
        // underscores and the bytes of other scripts drop out; a name made only of those folds to
        // empty text, which equals no stem.
        if (std::isalnum(u) && u < 0x80) folded.push_back(static_cast<char>(std::tolower(u)));
    }
    const std::vector<CursorRole>& roles = CursorRoles();
    for (size_t k = 0; k < roles.size(); ++k) {
        for (const char* pszStem : roles[k].fileStems) {
            // The whole folded stem must be equal, so "busy" finds Wait while "busy2" finds
            // nothing.
            if (folded == pszStem) return k;
        }
    }
    return std::string::npos;
}

// Each role's own name is tried before its aliases. role and rank are written only on a match, so
// after false they keep whatever the caller had in them.
bool RoleByXName(const std::string& name, size_t& role, size_t& rank) {
    const std::vector<CursorRole>& roles = CursorRoles();
    for (size_t k = 0; k < roles.size(); ++k) {
        if (name == roles[k].pszXName) {
            role = k;
            rank = 0;
            return true;
        }
        for (size_t a = 0; a < roles[k].aliases.size(); ++a) {
            if (name == roles[k].aliases[a]) {
                role = k;
                // Rank 0 is taken by the role's own name, hence the 1: "hand2", at index 2 of
                // Hand's aliases, gets rank 3.
                rank = 1 + a;
                return true;
            }
        }
    }
    return false;
}

}  // namespace anitool
