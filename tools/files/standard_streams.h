// `-` as a file name: standard input read as a file, standard output written as one.
#pragma once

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

}  // namespace anitool
