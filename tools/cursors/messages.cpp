// What the codec's result codes mean to a user of the tool, per operation.
#include "tools/cursors/messages.h"

#include "codec/result_codes.h"
#include "tools/cursors/codec_options.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

namespace {

// The text depends on g_strict at the time of the call, so the option must be set before a message
// is made. Strict mode leaves out 32-bit and PNG frames.
const char* SupportedLoadDepths() {
    return g_strict ? "frames of 1, 4, 8, 16 and 24 bits per pixel are supported (--strict)"
                    : "frames of 1, 4, 8, 16, 24 and 32 bits per pixel and PNG frames are "
                      "supported";
}
// Edits rewrite any layout that reads; what is left is a file whose tables or pages the rewrite
// cannot keep whole, which check names.
const char* const kNotEditable =
    "the file is not an ANI file this tool can rewrite whole (its tables or pages cannot be kept "
    "as they are; `anitool check FILE` names what is wrong); the file is unchanged";

// For results outside the codes a caller lists: the number is kept so that it can be traced. A
// result of 7 with "the row callback" reads "the row callback stopped with its own result 7".
std::string HostValue(int32_t nResult, const char* pszWhat) {
    return std::string(pszWhat) + " stopped with its own result " + std::to_string(nResult);
}

// Every save and edit writes a copy that replaces the file only when the edit succeeded, so a
// write that fails leaves the file as it was.
constexpr const char* kWriteFailed =
    "writing the file failed (disk full or not writable?); the file was left unchanged";

// For callers that have only the result code; HotspotOutside gives the same rule with the actual
// numbers.
constexpr const char* kHotspotOutside =
    "the hotspot lies outside the frame (columns and rows count from 0, within the frame's width "
    "and height)";

// The results that every edit of a file in place can end with; null for the others.
const char* InPlaceEditMeaning(int32_t nResult) {
    // Callers ask here first and go on to their own cases only on null. A code listed here
    // therefore takes precedence, and a case for it in SetMeaning or DeleteMeaning would never be
    // reached.
    switch (nResult) {
        case RESULT_SUCCESS:
            return "success";
        case RESULT_NO_MEMORY:
            return "out of memory";
        case RESULT_SEEK_FAILED:
            return "cannot seek in the file";
        case RESULT_WRITE_FAILED:
            return kWriteFailed;
        case RESULT_READ_FAILED:
            return "reading the file back failed";
        case RESULT_BAD_FORMAT:
            return kNotEditable;
        case RESULT_OPEN_FAILED:
            return "cannot open the file for reading and writing";
        default:
            return nullptr;
    }
}

}  // namespace

// The null check matters because a std::string must not be built from a null pointer. Callers can
// test for an empty name instead.
std::string ResultNameOrEmpty(int32_t nResult) {
    const char* pszName = ResultName(nResult);
    return pszName != nullptr ? pszName : "";
}

// A code without a name, say 7, becomes "host result (7)"; a named one keeps its name before the
// number.
std::string ResultLabel(int32_t nResult) {
    std::string name = ResultNameOrEmpty(nResult);
    if (name.empty()) name = "host result";
    return name + " (" + std::to_string(nResult) + ")";
}

// Only a count of exactly 1 takes the singular: page 3 of a one-page file gives "the file has 1
// page", while counts of 0 and 2 give "pages".
std::string NoSuchPage(int32_t nPage, int32_t nTotalPages) {
    return "page " + std::to_string(nPage) + " does not exist: the file has " +
           std::to_string(nTotalPages) + (nTotalPages == 1 ? " page" : " pages");
}

// Only words the finding; the caller has already made the check. In a 32 x 32 frame the columns
// run from 0 to 31, so a hotspot of 32,5 is outside.
std::string HotspotOutside(int32_t nX, int32_t nY, int32_t nWidth, int32_t nHeight) {
    return "the hotspot " + std::to_string(nX) + "," + std::to_string(nY) + " lies outside the " +
           std::to_string(nWidth) + " x " + std::to_string(nHeight) +
           " frame (columns and rows count from 0, within the frame's width and height)";
}

// INFO must be the structure that the failed query filled, since its page count decides which of
// two meanings a code has.
std::string InfoMeaning(int32_t nResult, const FILEINFO& info) {
    // The query sets TotalPages right after the animation header; a failure with it still 0
    // happened in the file's head, one with it set at the selected page.
    const bool bHeadRead = info.TotalPages > 0;
    switch (nResult) {
        case RESULT_SUCCESS:
            return "success";
        case RESULT_FAILURE:
            // The opening parenthesis is closed by whichever ending is chosen, with the note on
            // PNG frames added inside it in strict mode. Keep both endings closing it when the
            // text changes.
            return bHeadRead ? std::string(
                                   "the page's image is not an uncompressed bitmap "
                                   "(its header is not a 40-byte bitmap header") +
                                   (g_strict ? "; PNG-compressed frames are not supported "
                                               "with --strict)"
                                             : ")")
                             : "truncated header: the file ends before the end of the animation "
                               "header";
        case RESULT_READ_FAILED:
            return bHeadRead ? "truncated header: the file ends inside the page's headers, or "
                               "reading it failed"
                             : "truncated header: the file ends within its first chunks, or "
                               "reading it failed";
        // The same code means two things: with the head read, the fault lies on the way to the
        // page or in the page itself; without it, the file is not taken for an ANI file at all.
        case RESULT_BAD_FORMAT:
            return bHeadRead ? "damaged file: the frame list (LIST fram) is not where it should "
                               "be, the page cannot be reached (the file ends, or a chunk on the "
                               "way is not a frame), the page's chunk is not an icon chunk, or "
                               "a PNG frame's header is damaged"
                             : "not an ANI file (no RIFF ACON header followed by an anih chunk)";
        default:
            return "unexpected result of the information query";
    }
}

// INFO comes from the query made before the load. Its depth and size are used to tell apart the
// many causes that share RESULT_BAD_FORMAT.
std::string LoadMeaning(int32_t nResult, const FILEINFO& info) {
    const int32_t nBitsPerPixel = info.BitsPerPixel;
    switch (nResult) {
        case RESULT_SUCCESS:
            return "success";
        case RESULT_FAILURE:
            return "truncated header: the file ends before the animation header";
        case RESULT_NO_MEMORY:
            return "out of memory";
        case RESULT_READ_FAILED:
            return "damaged file: the frame list (LIST fram) is not right after the animation "
                   "header and step tables, the palette is cut short, or reading failed";
        // The tests run from the most specific cause to the least, and the first match returns: 32
        // bits in strict mode, other 32-bit trouble, an unsupported depth, an impossible size,
        // then the general text. A page of 2 bits per pixel gives "2-bit frames are not supported"
        // even when its size is bad too.
        case RESULT_BAD_FORMAT:
            if (nBitsPerPixel == 32 && g_strict) {
                return std::string("32-bit frames are not supported; ") + SupportedLoadDepths();
            }
            // Reached only without strict mode, since the test above has returned otherwise. PNG
            // frames share this branch with 32-bit bitmaps, so the text names the causes of both.
            if (nBitsPerPixel == 32) {
                return "damaged 32-bit or PNG frame: a PNG cut short, one that does not decode or "
                       "whose size disagrees with its directory entry, or 32-bit rows of a layout "
                       "other than BI_RGB and the standard BI_BITFIELDS";
            }
            // A depth of 0 is let through on purpose: "0-bit frames" would tell the user nothing,
            // so the size or the general text is reported instead.
            if (nBitsPerPixel != 0 && nBitsPerPixel != 1 && nBitsPerPixel != 4 &&
                nBitsPerPixel != 8 && nBitsPerPixel != 16 && nBitsPerPixel != 24 &&
                nBitsPerPixel != 32) {
                return std::to_string(nBitsPerPixel) + "-bit frames are not supported; " +
                       SupportedLoadDepths();
            }
            if (info.Width <= 0 || info.Height <= 0) {
                return "the page's size, " + std::to_string(info.Width) + " x " +
                       std::to_string(info.Height) + ", is not a valid image size";
            }
            return "the page is not an image this codec reads (damaged headers, a size of " +
                   std::to_string(info.Width) + " x " + std::to_string(info.Height) +
                   " or an unsupported layout); " + SupportedLoadDepths();
        case RESULT_OPEN_FOR_READ_FAILED:
            return "cannot open the file for reading";
        // A code not listed above is put down to the row callback, with its number kept in the
        // message.
        default:
            return HostValue(nResult, "the row callback");
    }
}

// Has its own full list and does not go through InPlaceEditMeaning, because a save may create the
// file: its open failure speaks of creating as well as opening.
std::string SaveMeaning(int32_t nResult) {
    switch (nResult) {
        case RESULT_SUCCESS:
            return "success";
        case RESULT_NO_MEMORY:
            return "out of memory";
        case RESULT_WRITE_FAILED:
            return kWriteFailed;
        case RESULT_READ_FAILED:
            return "reading the file back failed";
        case RESULT_BAD_FORMAT:
            return kNotEditable;
        // A directory entry stores each side in one byte, where 0 stands for 256; strict mode
        // stops at 255, the largest side that the byte holds as itself.
        case RESULT_IMAGE_TOO_LARGE:
            return g_strict ? "the image is too large; frames are at most 255 x 255"
                            : "the image is too large; frames are at most 256 x 256";
        case RESULT_OPEN_FAILED:
            return "cannot create or open the file for writing";
        // The list is shorter than the one for loading: 16-bit frames can be read but not saved at
        // that depth.
        case RESULT_BAD_BITS_PER_PIXEL:
            return g_strict ? "frames can be saved at 1, 4, 8 or 24 bits only (32 without --strict)"
                            : "frames can be saved at 1, 4, 8, 24 or 32 bits only";
        case RESULT_BAD_HOTSPOT:
            return kHotspotOutside;
        default:
            return HostValue(nResult, "the row conversion");
    }
}

std::string SetMeaning(int32_t nResult) {
    // The shared meanings come first; a null result falls through to the codes that belong to
    // setting values.
    if (const char* pszCommon = InPlaceEditMeaning(nResult)) return pszCommon;
    switch (nResult) {
        case RESULT_PAGE_NOT_FOUND:
            return "a page that the file does not have";
        case RESULT_STEP_NOT_FOUND:
            return "a step that the file does not have";
        case RESULT_BAD_HOTSPOT:
            return kHotspotOutside;
        default:
            return "unexpected result of the edit";
    }
}

// The page number and count serve only the message for a missing page, so they do not affect the
// other results.
std::string DeleteMeaning(int32_t nResult, int32_t nPage, int32_t nTotalPages) {
    if (const char* pszCommon = InPlaceEditMeaning(nResult)) return pszCommon;
    switch (nResult) {
        case RESULT_PAGE_NOT_FOUND:
            return NoSuchPage(nPage, nTotalPages);
        case RESULT_ONLY_PAGE:
            return "cannot delete the only page";
        default:
            return "unexpected result of the page deletion";
    }
}

}  // namespace anitool
