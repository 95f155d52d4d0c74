// `-` as a file name: standard input read as a file, standard output written as one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace anitool {

// Whether PATH is `-`, the name of standard input or output.
inline bool IsStandardStream(const std::string& path) {
    return path == "-";
}

// Makes standard input a file the codec can seek in, and gives its name (/dev/stdin) in path:
// a pipe is first read whole into memory (at most an ANI file's 4 GiB), a regular file is used as
// it is. False with error set when standard input cannot be read or holds too much.
bool StandardInputAsFile(std::string& path, std::string& error);

// Runs make(path) on a file it writes whole, then copies that file to standard output: a pipe or
// a terminal is given through /dev/stdout (written once whole, unnamed, by the edit session);
// anything else gets a file in a private temporary folder, removed as soon as it is opened for
// the copy. Returns make's exit code, or 1 (the error told) when the copy fails.
int MakeForStandardOutput(const std::function<int(const std::string&)>& make);

// While it lives, what goes to std::cout and std::cerr names standard input `-`, as the user did,
// instead of /dev/stdin, the name under which the commands open its copy. Lines are passed on
// whole; the streams get their own buffers back, the last line flushed, when it ends.
class StandardInputNamed {
  public:
    StandardInputNamed();
    ~StandardInputNamed();
    StandardInputNamed(const StandardInputNamed&) = delete;
    StandardInputNamed& operator=(const StandardInputNamed&) = delete;

  private:
    class Renaming;
    std::unique_ptr<Renaming> pOut_, pErr_;
};

}  // namespace anitool
