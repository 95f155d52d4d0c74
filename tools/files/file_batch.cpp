// Folders expanded into files, and work spread over threads with its output kept in order.
#include "tools/files/file_batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace anitool {

namespace fs = std::filesystem;

namespace {

// Turns a mixed list of files and folders into a flat list, and runs a job per item on several
// threads while output stays in item order. ExpandFolders walks each folder, filters by extension
// and sorts what it finds with NaturalLess. RunInOrder shares a counter, a result slot per item
// and a done flag between its workers and the calling thread, which alone prints.
bool HasExtension(const fs::path& path, const char* pszExtension) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == pszExtension;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Walks both strings together and never converts digits to a number, so a run of any length
// compares without overflow. With "frame2" and "frame10" the letters match, then one digit against
// two decides for "frame2".
bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Leading zeros aside, the longer run of digits is the larger number.
            size_t i0 = i, j0 = j;
            while (i0 < a.size() && a[i0] == '0') ++i0;
            while (j0 < b.size() && b[j0] == '0') ++j0;
            size_t i1 = i0, j1 = j0;
            while (i1 < a.size() && IsDigit(a[i1])) ++i1;
            while (j1 < b.size() && IsDigit(b[j1])) ++j1;
            if (i1 - i0 != j1 - j0) return i1 - i0 < j1 - j0;
            const int order = a.compare(i0, i1 - i0, b, j0, j1 - j0);
            if (order != 0) return order < 0;
            // Equal values still need an order, or "a01" and "a1" would count as the same name;
            // here "a1" comes first, with a run of one against two.
            if (i1 - i != j1 - j) return i1 - i < j1 - j;  // fewer leading zeros first
            i = i1;
            j = j1;
            continue;
        }
        if (a[i] != b[j]) {
            // Compared as unsigned, so bytes from 0x80 up, as in UTF-8 names, sort after ASCII
            // whether or not char is signed.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    // One string has run out, so the one with nothing left comes first; equal strings give false,
    // as std::sort requires.
    return a.size() - i < b.size() - j;
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& paths,
                                       const char* pszExtension) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code ec;
        // A path that is missing or cannot be examined also lands here and stays in the list.
        if (!fs::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        // Unreadable folders below are skipped rather than ending the walk.
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored) && HasExtension(it->path(), pszExtension)) {
                found.push_back(it->path().string());
            }
        }
        // The walk gives entries in no set order. Sorting each folder's files apart keeps the
        // order of the arguments themselves; a file reached through two arguments is listed twice.
        std::sort(found.begin(), found.end(), NaturalLess);
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

unsigned DefaultJobs() {
    // The library may return 0 when the count is not known.
    const unsigned nCores = std::thread::hardware_concurrency();
    return nCores == 0 ? 1 : nCores;
}

void RunInOrder(size_t nItems, unsigned nJobs, const std::function<std::string(size_t)>& work,
                const std::function<void(size_t, const std::string&)>& print) {
    if (nJobs <= 1 || nItems <= 1) {
        // Without threads, each result is printed before the next item is started.
        for (size_t i = 0; i < nItems; ++i) print(i, work(i));
        return;
    }
    std::vector<std::string> results(nItems);
    std::vector<char> done(nItems, 0);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    const auto worker = [&]() {
        // The atomic increment hands each index to exactly one worker; a worker stops at its first
        // index past the end.
        for (size_t i = next++; i < nItems; i = next++) {
            // Runs outside the lock, so items really overlap: work must be callable from several
            // threads at once.
            std::string result = work(i);
            {
                const std::lock_guard<std::mutex> guard(lock);
                results[i] = std::move(result);
                done[i] = 1;
            }
            // One wake-up is enough because only the calling thread waits; if the item is not the
            // one it waits for, the predicate sends it back to sleep.
            ready.notify_one();
        }
    };
    std::vector<std::thread> threads;
    const size_t nThreads = std::min<size_t>(nJobs, nItems);
    for (size_t t = 0; t < nThreads; ++t) threads.emplace_back(worker);
    for (size_t i = 0; i < nItems; ++i) {
        std::string result;
        {
            std::unique_lock<std::mutex> guard(lock);
            ready.wait(guard, [&] { return done[i] != 0; });
            // Moved out under the lock, then printed without it, so slow output does not hold up
            // the workers.
            result = std::move(results[i]);
        }
        print(i, result);
    }
    // The workers use the locals above by reference, so they must end before this function
    // returns.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace anitool
