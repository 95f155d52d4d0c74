// The map of a file: one buffered pass over its layout that gives every top-level chunk, the
// animation header, the step tables wherever they stand, the INFO texts, every page with every
// image of its resource, what is off in the layout (each finding with a stable code), and the
// steps a player shows, chosen as the codec's load chooses its tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/codec_interfaces.h"

namespace Nimbrel::Kernel::Codecs {

/// The animation header as the file holds it ("anih", its size, then the 36-byte payload).
struct MapHeader {
    uint32_t ckID = 0;
    uint32_t ckSize = 0;
    uint32_t cbSize = 0;
    int32_t nFrames = 0;  ///< pages the header claims
    int32_t nSteps = 0;   ///< steps the header claims
    int32_t iWidth = 0;
    int32_t iHeight = 0;
    uint32_t iBitCount = 0;
    uint32_t nPlanes = 0;
    uint32_t iDispRate = 0;     ///< default display time of a step, in jiffies
    uint32_t bfAttributes = 0;  ///< bit 0: icon resources; bit 1: a seq table
};
static_assert(sizeof(MapHeader) == 44, "the animation header is 44 bytes in the file");

/// A chunk of the RIFF form's top level.
struct MapChunk {
    uint32_t uId = 0;          ///< its code ("LIST", "anih", ...)
    uint32_t uListType = 0;    ///< a LIST's type ("INFO", "fram"); 0 for other chunks
    int64_t nOffset = 0;       ///< of its header
    uint32_t uSize = 0;        ///< ckSize
    bool bPadSkipped = false;  ///< odd size, and its pad byte was there and stepped over
    bool bPadMissing = false;  ///< odd size, and the next chunk stands right behind it
};

/// One image of a page's resource, as its directory entry and its own header give it.
struct MapImage {
    int32_t nWidth = 0;  ///< from the image's header (bitmap or PNG)
    int32_t nHeight = 0;
    int32_t nBits = 0;  ///< biBitCount, or the PNG's bits per pixel
    bool bPng = false;
    bool bKnown = false;     ///< the image's header lies in the page's chunk and was read
    uint16_t uHotspotX = 0;  ///< its directory entry's
    uint16_t uHotspotY = 0;
    int64_t nOffset = 0;   ///< of the image in the file (one entry: right behind the directory)
    uint32_t uLength = 0;  ///< dwBytesInRes
};

/// The images of a page, used as a vector: the first held in place, as most pages have one, and
/// more on the heap, so that the map of a file of many pages holds no allocation per page.
class MapImages {
  public:
    size_t size() const { return uCount_; }
    bool empty() const { return uCount_ == 0; }
    const MapImage* begin() const { return Data(); }
    const MapImage* end() const { return Data() + uCount_; }
    MapImage* begin() { return const_cast<MapImage*>(Data()); }
    MapImage* end() { return begin() + uCount_; }
    const MapImage& operator[](size_t i) const { return Data()[i]; }
    MapImage& operator[](size_t i) { return begin()[i]; }
    const MapImage& front() const { return Data()[0]; }
    const MapImage& back() const { return Data()[uCount_ - 1]; }
    void push_back(const MapImage& image) {
        if (uCount_ == 0) {
            one_ = image;
        } else {
            if (uCount_ == 1) more_.push_back(one_);
            more_.push_back(image);
        }
        ++uCount_;
    }
    void clear() {
        more_.clear();
        uCount_ = 0;
    }

  private:
    const MapImage* Data() const { return uCount_ > 1 ? more_.data() : &one_; }
    MapImage one_;
    std::vector<MapImage> more_;
    size_t uCount_ = 0;
};

/// A page: an icon chunk the codec's page search counts.
struct MapPage {
    int64_t nChunkOffset = 0;   ///< of its chunk header; the resource starts 8 bytes on
    uint32_t uSize = 0;         ///< the chunk's size
    bool bWhole = false;        ///< the chunk lies in the file whole
    uint16_t uType = 0;         ///< 1 icon, 2 cursor
    uint16_t uCount = 0;        ///< idCount
    MapImages images;           ///< the entries whose 16 bytes lie in the chunk
    uint32_t uLoadJiffies = 0;  ///< the display time the codec's load gives the page
};

/// A rate or seq table.
struct MapTable {
    bool bPresent = false;
    bool bAfterList = false;  ///< it stands after the frame list
    int64_t nOffset = 0;      ///< of its chunk header
    uint32_t uSize = 0;
    std::vector<uint32_t> entries;  ///< as many as the chunk and the file hold
};

struct MapFinding {
    const char* pszCode = "";  ///< stable: "riff-size-off", "pad-missing", ...
    int64_t nOffset = 0;       ///< where in the file it is
    std::string text;          ///< one short line
    bool bError = false;       ///< a page is missing or cannot be read as itself
    int32_t nPage = 0;         ///< the page (from 1) it is about; 0 for the file's layout
};

/// A step as a player shows it.
struct MapStep {
    int32_t nPage = 0;  ///< from 1; 0 when the step names no page of the file
    uint32_t uJiffies = 0;
};

struct MapText {
    uint32_t uId = 0;  ///< "INAM", "IART", ...
    std::string text;  ///< up to its first NUL, bytes as they are
};

struct FileMap {
    int64_t nLength = 0;
    uint32_t uRiffSize = 0;
    std::vector<MapChunk> chunks;
    bool bAnih = false;
    MapHeader anih;
    MapTable rate;  ///< the one the load takes; others are findings
    MapTable seq;   ///< the one the steps take
    std::vector<MapText> info;
    int64_t nFrameList = -1;     ///< the frame list's header, -1 without one where the load looks
    std::vector<MapPage> pages;  ///< every page the search counts, also past nFrames
    std::vector<MapStep> steps;
    bool bStepsKnown = false;  ///< the tables (or their absence) give all nSteps steps
    std::vector<MapFinding> findings;
    uint32_t uHostReads = 0;      ///< the stream reads the pass made
    int64_t nAnih = -1;           ///< the animation header's chunk where the load reads it
    uint32_t uFrameListSize = 0;  ///< the frame list's ckSize (with nFrameList)
    uint32_t uLoadFlags = 0;      ///< the load options the tables were chosen by
};

/// The map of the stream fd (left open): one buffered pass over its layout with the steps a
/// player shows, the tables chosen as a load with uLoadFlags chooses them. RESULT_BAD_FORMAT for
/// a stream that is no RIFF ACON form.
int32_t fltMapFile(KernelCodecsRedirects* pRedirects, FileHandle fd, uint32_t uLoadFlags,
                   FileMap& map);

}  // namespace Nimbrel::Kernel::Codecs
