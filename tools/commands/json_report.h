// `--json` of every command: one object on standard output, success or failure, laid out as
// docs/anitool.schema.json describes (camelCase keys; the codec's own record names only inside a
// `record` object).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace anitool {

// The object's head: command, file, ok, exitCode, error, notes and written. ERRORS are the
// command's message lines ("anitool: FILE: RESULT_X (-n): text"); the first is the error, the
// rest and every "anitool: note:" line are notes.
nlohmann::ordered_json ReportHead(const std::string& command, const nlohmann::ordered_json& file,
                                  int nExitCode, const std::vector<std::string>& written,
                                  const std::vector<std::string>& lines);

// One message line as {text, result, resultName}: the result code when the line gives one.
nlohmann::ordered_json ErrorJson(const std::string& line);

// A warning or note outside check, under its stable code (docs/anitool.md lists them): printed on
// standard error as "anitool: warning: TEXT" (bNote: "anitool: note: TEXT") and kept for the
// report's `warnings`. A run gives each code at most a few times, so the list stays small.
void Warn(const char* pszCode, bool bNote, const std::string& text);

// TEXT's lines, without empty ones.
std::vector<std::string> Lines(const std::string& text);

}  // namespace anitool
