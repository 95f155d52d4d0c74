// `anitool info`: the information query on one file.
#include "tools/info_command.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "codec/codec.h"
#include "tools/file_access.h"
#include "tools/messages.h"

namespace anitool {

using namespace Nimbrel::Kernel::Codecs;

// Asks the codec about one page of a file and reports the answer as JSON or as a short text.
// RunInfo drives it: QueryInfo opens the file and has the codec fill an InfoOutcome, which
// InfoJson or PrintSummary then turns into output. A failed open returns before the codec is
// called, so bOpened has to be tested before the result code or the info fields are used.
InfoOutcome QueryInfo(const std::string& path, int32_t nPage) {
    InfoOutcome outcome;
    outcome.nPageAsked = nPage;
    // Declared before the stream that uses it, so it is destroyed after the stream.
    FileRedirects redirects;
    OpenStream stream(redirects, path, OPEN_MODE_OPEN, OPEN_ACCESS_READ, OPEN_SHARE_READ);
    if (!stream) {
        outcome.openError = DescribeOpenFailure(path, false);
        return outcome;
    }
    outcome.bOpened = true;
    LOADFILEOPTION loadOption;
    loadOption.PageNumber = nPage;
    INFODISPATCH dispatch;
    dispatch.pRedirects = &redirects;
    dispatch.fd = stream.get();
    dispatch.pInfo = &outcome.info;
    dispatch.pLoadFileOption = &loadOption;
    Codec codec;
    outcome.nResult = codec.fltInfo(&dispatch);
    return outcome;
}

namespace {

nlohmann::ordered_json InfoJson(const InfoOutcome& outcome) {
    const FILEINFO& info = outcome.info;
    // A code without a name gives an empty string, written as JSON null rather than "".
    const std::string name = ResultNameOrEmpty(outcome.nResult);
    return nlohmann::ordered_json{
        {"result", outcome.nResult},
        {"resultName",
         name.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name)},
        {"TotalPages", info.TotalPages},
        {"PageNumber", info.PageNumber},
        {"Width", info.Width},
        {"Height", info.Height},
        {"BitsPerPixel", info.BitsPerPixel},
        {"XResolution", info.XResolution},
        {"YResolution", info.YResolution},
        {"GlobalWidth", info.GlobalWidth},
        {"GlobalHeight", info.GlobalHeight},
        {"GlobalLoop", info.GlobalLoop},
        {"Format", info.Format},
        {"Flags", info.Flags},
    };
}

void PrintSummary(const std::string& path, const InfoOutcome& outcome) {
    const FILEINFO& info = outcome.info;
    std::cout << path << ": ANI file, " << info.TotalPages
              << (info.TotalPages == 1 ? " page" : " pages") << "\n";
    std::cout << "  page " << info.PageNumber;
    // If page 9 was asked for and the query answered with page 4, both numbers are printed.
    if (outcome.nPageAsked != info.PageNumber) {
        std::cout << " (page " << outcome.nPageAsked << " was asked for; the last page is shown)";
    }
    std::cout << ": " << info.Width << " x " << info.Height << ", " << info.BitsPerPixel
              << " bits per pixel";
    // One nonzero value is enough to print both: 96 and 0 give "96 x 0 dpi", while 0 and 0 print
    // nothing.
    if (info.XResolution != 0 || info.YResolution != 0) {
        std::cout << ", " << info.XResolution << " x " << info.YResolution << " dpi";
    }
    std::cout << "\n";
    std::cout << "  animation header: " << info.GlobalWidth << " x " << info.GlobalHeight << "\n";
}

}  // namespace

int RunInfo(const std::string& path, int32_t nPage, bool bJson) {
    const InfoOutcome outcome = QueryInfo(path, nPage);
    if (!outcome.bOpened) {
        std::cerr << "anitool: " << outcome.openError << "\n";
        return 1;
    }
    // JSON is printed for a failed query too, with its result code; the text summary needs
    // success. Either way a failure also goes to stderr and returns 1, so stdout holds nothing but
    // the report.
    if (bJson) {
        std::cout << InfoJson(outcome).dump(2) << "\n";
    } else if (outcome.nResult == RESULT_SUCCESS) {
        PrintSummary(path, outcome);
    }
    if (outcome.nResult != RESULT_SUCCESS) {
        std::cerr << "anitool: " << path << ": " << ResultLabel(outcome.nResult) << ": "
                  << InfoMeaning(outcome.nResult, outcome.info) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace anitool
