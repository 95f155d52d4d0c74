// `--json` of every command: one object on standard output, success or failure.
#include "tools/commands/json_report.h"

#include <cstdlib>
#include <iostream>
#include <utility>

#include "tools/cursors/messages.h"

namespace anitool {

namespace {

// The warnings and notes of this run with their codes, in the order they were printed.
std::vector<std::pair<std::string, std::string>>& Warned() {
    // Built on the first call and kept until the program ends, so Warn and ReportHead share one
    // list. Entries are only added.
    static std::vector<std::pair<std::string, std::string>> warned;
    return warned;
}

}  // namespace

// The kept text is the whole printed line, prefix included. Call this before ReportHead, which
// copies the list as it stands at that moment.
void Warn(const char* pszCode, bool bNote, const std::string& text) {
    const std::string line = (bNote ? "anitool: note: " : "anitool: warning: ") + text;
    std::cerr << line << "\n";
    Warned().emplace_back(pszCode, line);
}

// For "a\n\nb" the second search ends where it starts, so nothing is added, and the result is "a"
// and "b". A last line without a line end still counts.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Both result fields start as null and stay so unless a whole number is found in the brackets
// after the name.
nlohmann::ordered_json ErrorJson(const std::string& line) {
    nlohmann::ordered_json error{{"text", line}, {"result", nullptr}, {"resultName", nullptr}};
    // "RESULT_NAME (-310)": every message with a code gives it this way (ResultLabel).
    const size_t name = line.find("RESULT_");
    // Searching from the name on passes over brackets in a file name, such as "my (1).ani".
    const size_t open = line.find(" (", name == std::string::npos ? 0 : name);
    if (name != std::string::npos && open != std::string::npos) {
        const size_t close = line.find(')', open);
        const std::string digits = line.substr(open + 2, close - open - 2);
        char* pEnd = nullptr;
        const long nResult = std::strtol(digits.c_str(), &pEnd, 10);
        // The number must fill the brackets: "-310" is taken, but "12 bytes" stops the parse early
        // and leaves null.
        if (!digits.empty() && pEnd != nullptr && *pEnd == '\0') {
            error["result"] = nResult;
            const std::string resultName = ResultNameOrEmpty(int32_t(nResult));
            // A code without a known name keeps its number beside a null name.
            error["resultName"] = resultName.empty() ? nlohmann::ordered_json(nullptr)
                                                     : nlohmann::ordered_json(resultName);
        }
    }
    return error;
}

nlohmann::ordered_json ReportHead(const std::string& command, const nlohmann::ordered_json& file,
                                  int nExitCode, const std::vector<std::string>& written,
                                  const std::vector<std::string>& lines) {
    // With a failing exit code, the lines note A, B, C give error B and notes A, C. With exit code
    // 0 every line is a note.
    nlohmann::ordered_json error = nullptr;
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const std::string& line : lines) {
        const bool bNote = line.rfind("anitool: note: ", 0) == 0;
        if (nExitCode != 0 && !bNote && error.is_null()) {
            error = ErrorJson(line);
        } else {
            notes.push_back(line);
        }
    }
    // A failed command has an error object even when it gave no message line.
    if (nExitCode != 0 && error.is_null()) error = ErrorJson("anitool: " + command + " failed");
    nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
    for (const auto& [code, text] : Warned()) warnings.push_back({{"code", code}, {"text", text}});
    return {{"command", command}, {"file", file},   {"ok", nExitCode == 0}, {"exitCode", nExitCode},
            {"error", error},     {"notes", notes}, {"warnings", warnings}, {"written", written}};
}

}  // namespace anitool
