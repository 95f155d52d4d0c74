// Opening files through the reference host's file stream, with plain reasons when that fails.
#pragma once

#include <memory>
#include <string>

#include "host/file_stream.h"

namespace anitool {

// Why FILE cannot be opened for reading (or for reading and writing): "no such file",
// "is a directory", "cannot open: Permission denied", ... One wording for every command.
std::string OpenFailureReason(const std::string& path, bool bForWriting);

// Why a file to edit in place cannot be opened: "no such file" when it is not there.
std::string EditOpenFailureReason(const std::string& path);

// "FILE: " and the reason, for a message of its own.
std::string DescribeOpenFailure(const std::string& path, bool bForWriting);

// Whether two paths name the same file: the same file on disk when both exist, else the same
// path once made absolute and normal ("./a.ani" and "a.ani").
bool NamesSameFile(const std::string& a, const std::string& b);

// An open stream of the file redirects, closed when the owner goes.
class OpenStream {
  public:
    OpenStream(Nimbrel::Kernel::Codecs::FileRedirects& redirects, const std::string& path,
               int32_t nMode, int32_t nAccess, int32_t nShare)
        : redirects_(redirects), fd_(redirects.Open(path.c_str(), nMode, nAccess, nShare)) {}
    ~OpenStream() {
        if (fd_ != nullptr) redirects_.Close(fd_);
    }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;

    Nimbrel::Kernel::Codecs::FileHandle get() const { return fd_; }
    explicit operator bool() const { return fd_ != nullptr; }

  private:
    Nimbrel::Kernel::Codecs::FileRedirects& redirects_;
    Nimbrel::Kernel::Codecs::FileHandle fd_;
};

}  // namespace anitool
