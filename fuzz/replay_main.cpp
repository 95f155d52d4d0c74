// The main of a fuzz target built without libFuzzer: runs each file named on the command line
// (a directory stands for the files in it) through the target once, so that a saved crash input
// can be replayed under a debugger or with any compiler.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize);

namespace {

bool Replay(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // The input is handed over in a block of its own size, as libFuzzer does, so that the
    // sanitizers see a read past its end.
    std::vector<uint8_t> copy(bytes);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    size_t nRun = 0;
    bool bOk = true;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
                if (!entry.is_regular_file()) continue;
                bOk = Replay(entry.path()) && bOk;
                ++nRun;
            }
        } else {
            bOk = Replay(path) && bOk;
            ++nRun;
        }
    }
    std::printf("replayed %zu inputs\n", nRun);
    return bOk ? 0 : 1;
}
