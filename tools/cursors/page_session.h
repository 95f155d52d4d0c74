// One file read page after page: opened once, its pages found with one walk of the frame list,
// each query and load then told where its page starts and asked for its own delay entry only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/file_map.h"
#include "host/buffered_file_stream.h"
#include "host/codec_interfaces.h"
#include "tools/cursors/page_query.h"

namespace anitool {

/// Set by the hidden `anitool --page-walk`: every query and load opens the file and walks from
/// page 1, as a host that asks nothing does (kept for measurements).
inline bool g_pageWalk = false;

class PageSession {
  public:
    // Holds FILE open; when it cannot, Held() is false and loads go the plain way (which then
    // reports why the file cannot be opened).
    explicit PageSession(const std::string& path);
    PageSession(const PageSession&) = delete;
    PageSession& operator=(const PageSession&) = delete;

    bool Held() const { return bHeld_; }
    const std::string& Path() const { return path_; }
    uint64_t FileSize() const { return static_cast<uint64_t>(nFileSize_); }
    Nimbrel::Kernel::Codecs::KernelCodecsRedirects& Redirects() { return redirects_; }

    // Lists where pages 1 to nTotalPages start (one walk). Without it every page is searched
    // from page 1, as a plain load does.
    void Index(int32_t nTotalPages);
    // The options of a query or a load of page nPage.
    Nimbrel::Kernel::Codecs::LOADFILEOPTION Options(int32_t nPage) const;
    // A read buffer of the page's own length when the index knows it, else uDefault.
    uint32_t ReadBufferSize(int32_t nPage, uint32_t uDefault) const;
    // The file's map, made once through the held file (null when the file is not held or is
    // not an ANI file): the structure, steps and findings every command takes.
    const Nimbrel::Kernel::Codecs::FileMap* Map();
    // System reads made so far.
    uint64_t SystemReads() const { return redirects_.SystemReads(); }

  private:
    std::string path_;
    Nimbrel::Kernel::Codecs::BufferedFileRedirects redirects_;
    bool bHeld_ = false;
    int64_t nFileSize_ = 0;
    std::vector<int32_t> positions_;
    bool bMapped_ = false;
    bool bMapOk_ = false;
    Nimbrel::Kernel::Codecs::FileMap map_;
};

// Keeps memory the tool frees for its next page instead of giving it back to the system: every
// page's bitmap and read buffer would otherwise be faulted in afresh (glibc's malloc).
void KeepFreedMemory();

// A session for FILE, or none under --page-walk.
std::unique_ptr<PageSession> OpenSession(const std::string& path);

// The information query of page nPage through the session's stream and options; the plain
// QueryInfo when the session holds no file.
InfoOutcome QueryInfo(PageSession& session, int32_t nPage, int32_t nImage = 1);

}  // namespace anitool
