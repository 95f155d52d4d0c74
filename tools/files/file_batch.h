// Commands over many files: folders expanded into the ANI files under them, the files worked
// on by several threads, the results printed in the order given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace anitool {

// The paths as given, each folder replaced by the files under it whose extension is pszExtension
// (any case), recursing, in natural order of their paths ("frame2" before "frame10"). Anything
// else is kept as it is, so that the command reports what is wrong with it.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& paths,
                                       const char* pszExtension = ".ani");

// Natural order: runs of digits compared by their value, the rest byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);

// The default number of threads: the machine's cores.
unsigned DefaultJobs();

// Calls work(i) for i from 0 to nItems - 1 on up to nJobs threads; print(i, result) is called on
// the calling thread, in order of i, as soon as results 0 to i are all done.
void RunInOrder(size_t nItems, unsigned nJobs, const std::function<std::string(size_t)>& work,
                const std::function<void(size_t, const std::string&)>& print);

}  // namespace anitool
