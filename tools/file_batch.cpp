// Folders expanded into files, and work spread over threads with its output kept in order.
#include "tools/file_batch.h"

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

// Turns command-line paths into a flat list of files, and runs work on numbered items over several
// threads while handing the results on in item order. Workers draw item numbers from a shared
// counter and store each result under a lock; the calling thread waits for the results one by one
// and does the printing.
bool IsAniName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".ani";
}

}  // namespace

// A path that is not a folder is passed on unchecked, whatever its extension, so a missing file is
// left for the caller to report. Duplicates stay.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        std::error_code ec;
        if (!fs::is_directory(path, ec)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        // Unreadable folders below are skipped rather than ending the walk.
        fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied,
                                            ec);
        // An error while walking ends this folder's walk but keeps the files found so far.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code ignored;
            if (it->is_regular_file(ignored) && IsAniName(it->path())) {
                found.push_back(it->path().string());
            }
        }
        // Directory order is unspecified; sorting makes the output repeatable within each folder,
        // while the arguments keep their own order.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

unsigned DefaultJobs() {
    // The library may return 0 when it cannot tell the number of cores.
    const unsigned nCores = std::thread::hardware_concurrency();
    return nCores == 0 ? 1 : nCores;
}

void RunInOrder(size_t nItems, unsigned nJobs, const std::function<std::string(size_t)>& work,
                const std::function<void(size_t, const std::string&)>& print) {
    if (nJobs <= 1 || nItems <= 1) {
        for (size_t i = 0; i < nItems; ++i) print(i, work(i));
        return;
    }
    std::vector<std::string> results(nItems);
    std::vector<char> done(nItems, 0);
    std::mutex lock;
    std::condition_variable ready;
    std::atomic<size_t> next{0};
    const auto worker = [&]() {
        // The atomic increment gives each index to one worker only; a worker stops at its first
        // index past the end.
        for (size_t i = next++; i < nItems; i = next++) {
            std::string result = work(i);
            {
                const std::lock_guard<std::mutex> guard(lock);
                results[i] = std::move(result);
                done[i] = 1;
            }
            // One wake-up is enough, since only the calling thread waits.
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
            // The condition is tested before sleeping, so an item finished earlier is not missed.
            // If item 2 finishes before item 0, it stays stored until its turn.
            ready.wait(guard, [&] { return done[i] != 0; });
            result = std::move(results[i]);
        }
        // Called outside the lock, so slow output does not hold up workers storing results.
        print(i, result);
    }
    // The workers use this function's locals by reference, so they must end before it returns.
    for (std::thread& thread : threads) thread.join();
}

}  // namespace anitool
