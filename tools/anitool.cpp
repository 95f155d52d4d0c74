// anitool: inspect, extract, create and edit ANI files through the codec. This file holds the
// command line; each command family lives in its own file under tools/commands/.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/commands/check_command.h"
#include "tools/commands/create_command.h"
#include "tools/commands/cursor_manifest.h"
#include "tools/commands/demo_frames.h"
#include "tools/commands/edit_commands.h"
#include "tools/commands/extract_command.h"
#include "tools/commands/icon_commands.h"
#include "tools/commands/info_command.h"
#include "tools/commands/json_report.h"
#include "tools/commands/preview_command.h"
#include "tools/commands/repair_command.h"
#include "tools/commands/set_command.h"
#include "tools/commands/theme_command.h"
#include "tools/commands/xcursor_commands.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/layout_edit.h"
#include "tools/cursors/page_loader.h"
#include "tools/cursors/page_session.h"
#include "tools/files/file_access.h"
#include "tools/files/file_batch.h"
#include "tools/files/output_kind.h"
#include "tools/files/progress_line.h"
#include "tools/files/standard_streams.h"

#ifndef ANI_VERSION
// Stands in when the build defines no ANI_VERSION: `anitool --version` then prints "anitool
// unknown" and still exits 0.
#define ANI_VERSION "unknown"
#endif

namespace {

// Adds --bits to one command. NBITS keeps the 0 it starts with when the option is absent, and no
// accepted value is 0, so 0 reaches the page options as "not given".
CLI::Option* AddBits(CLI::App* command, int32_t& nBits) {
    return command
        ->add_option("--bits", nBits,
                     "Bits per pixel of the saved frame: 1, 4, 8, 24 or 32 (default: 32 for an "
                     "image with soft alpha, 1 for black and white, else the smallest that holds "
                     "the image's colours exactly)")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // The text itself is compared, before CLI11 converts it to a number, so "08" or
                // "+8" is refused though it would convert to 8. An empty return is CLI11's sign
                // that a value passed.
                for (const char* bits : {"1", "4", "8", "24", "32"}) {
                    if (text == bits) return "";
                }
                return "--bits N takes 1, 4, 8, 24 or 32, not " + text;
            },
            "N"));
}

// Value checks that say the expected form: CLI11 prefixes the option's name, the tool's error
// handler takes the text after it.
CLI::Validator WholeNumber(const std::string& form, int64_t nMin, int64_t nMax,
                           const std::string& what) {
    // FORM does two jobs: whole, it opens the error message, and the part after its first space
    // becomes the type shown in the help ("--page N" gives "N"). The lambda copies what it needs,
    // because the check runs during parsing, long after the caller's strings are gone.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            // Digits only: a sign, a space or a decimal point is refused here. At most 18 digits
            // are let through, and the largest 64-bit value has 19, so the stoll below cannot
            // overflow and throw. Leading zeros are fine: "007" is 7.
            bool bDigits = !text.empty() && text.size() <= 18;
            for (const char c : text) bDigits = bDigits && c >= '0' && c <= '9';
            if (bDigits) {
                const int64_t n = std::stoll(text);
                if (n >= nMin && n <= nMax) return "";
            }
            return form + " takes " + what + ", not " + text;
        },
        form.substr(form.find(' ') + 1));
}

// --sizes 32,48,64,96: each a side from 1 to 256, none twice; reported as a usage error.
bool ParseSizes(const std::string& text, std::vector<int32_t>& sizes) {
    // Appends to SIZES in the order given. On a bad entry it reports and returns false with the
    // entries before it already appended, so a caller must drop the list then.
    std::string word;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',') {
            word += text[i];
            continue;
        }
        // An empty word, one of more than three characters or one with a non-digit becomes 0,
        // which the range test then refuses. So "32,,48" and a comma at the end are errors, and
        // stoi gets nothing it could throw on.
        bool bDigits = !word.empty() && word.size() <= 3;
        for (const char c : word) bDigits = bDigits && c >= '0' && c <= '9';
        const int32_t n = bDigits ? std::stoi(word) : 0;
        if (n < 1 || n > 256 || std::count(sizes.begin(), sizes.end(), n) > 0) {
            std::cerr << "anitool create: --sizes takes sides from 1 to 256, each once, "
                         "between commas (--sizes 32,48,64), not "
                      << text << "\n";
            return false;
        }
        sizes.push_back(n);
        word.clear();
    }
    return true;
}

// Page numbers start at 1; the message says so instead of printing a range.
const CLI::Validator kPageNumber =
    WholeNumber("--page N", 1, INT32_MAX, "a page number from 1 (--page 2)");

// Returns the option so that a caller can go on with it: insert, replace and delete make it
// required, extract sets it against --all, and set asks later whether it was given.
CLI::Option* AddPage(CLI::App* command, int32_t& nPage, const std::string& help) {
    return command->add_option("--page", nPage, help)->check(kPageNumber);
}

// "X,Y": two numbers from 0 to 65535, a column and a row.
bool ParseHotspot(const std::string& text, std::pair<int32_t, int32_t>& spot) {
    // SPOT is written once both numbers have passed, so a failed parse leaves it as it was. "3,5"
    // splits at 1 into x = 3 and y = 5.
    const size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    try {
        // stol stops at the first character it can't use and reports how far it came. Comparing
        // that with the length of the part refuses trailing text: "3x,5" uses 1 of 2 characters,
        // and "3,5,7" leaves "5,7", of which 1 of 3 is used.
        size_t used = 0;
        const long x = std::stol(text.substr(0, comma), &used);
        if (used != comma) return false;
        const std::string rest = text.substr(comma + 1);
        const long y = std::stol(rest, &used);
        if (used != rest.size() || x < 0 || y < 0 || x > 65535 || y > 65535) return false;
        spot = {int32_t(x), int32_t(y)};
        return true;
    } catch (const std::exception&) {
        // stol throws on an empty part (",5" or "3,") and on a number too large for a long. Both
        // count as a malformed hotspot.
        return false;
    }
}

// The check parses the text and throws the result away; the option keeps the text, and
// TimingArgs::Hotspot parses it again with the same function. Keep one parser for both, or a text
// could pass here and be dropped silently there.
const CLI::Validator kHotspot(
    [](std::string& text) -> std::string {
        std::pair<int32_t, int32_t> spot;
        return ParseHotspot(text, spot)
                   ? ""
                   : "--hotspot X,Y takes a column and a row from 0 to 65535 (--hotspot 3,5), "
                     "not " +
                         text;
    },
    "X,Y");

// --force of a command that writes a file: replace an existing file of another kind.
void AddForce(CLI::App* command, bool& bForce) {
    // The commands that call this share one BFORCE, which is sound because one command runs per
    // call of the tool. theme has its own flag, since there it means replacing a folder.
    command->add_flag("--force", bForce,
                      "Write over an existing output that holds another kind of file");
}

// The output may be written, or the refusal is reported. An output that is also an input is left
// to the command, which refuses it as such.
bool OutputAllowed(const std::string& out, anitool::FileKind kind, bool bForce,
                   const std::vector<std::string>& inputs) {
    // The order matters: `-` is no file to look at, and an output that names an input passes
    // before the kind is tested. A caller gets false after the message is printed, and returns 1.
    if (anitool::IsStandardStream(out)) return true;
    for (const std::string& input : inputs) {
        if (anitool::NamesSameFile(out, input)) return true;
    }
    std::string error;
    if (anitool::MayWriteOver(out, kind, bForce, error)) return true;
    std::cerr << "anitool: " << error << "\n";
    return false;
}

// The kind of file a preview named OUT is.
std::optional<anitool::FileKind> PreviewKind(const std::string& out, bool bSheet,
                                             const std::string& format) {
    // FORMAT wins over the extension of OUT, so `-o - --format gif` has a kind, and so has a name
    // without an extension.
    std::string extension =
        format.empty() ? std::filesystem::path(out).extension().string() : "." + format;
    // Lower case makes OUT.GIF the same as out.gif. The cast to unsigned char is needed because
    // tolower is undefined for negative values, which a char of a non-ASCII name can have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A sheet can be a PNG and nothing else, and a PNG without a sheet falls through to no kind.
    // No kind means that main skips the check for an existing output and goes straight to
    // RunPreview.
    if (bSheet) return extension == ".png" ? std::optional(anitool::FileKind::Png) : std::nullopt;
    if (extension == ".webp") return anitool::FileKind::Webp;
    if (extension == ".gif") return anitool::FileKind::Gif;
    if (extension == ".html") return anitool::FileKind::Html;
    return std::nullopt;
}

// A CLI::Option is true when it was given on the command line; a variable still at its default
// doesn't count. That tells `--jiffies 0` from no --jiffies at all.
bool AnySet(const std::vector<CLI::Option*>& options) {
    for (const CLI::Option* option : options) {
        if (*option) return true;
    }
    return false;
}

// What the timing and hotspot options were given; turned into the commands' option records.
struct TimingArgs {
    // One record serves every command with timing or hotspot options: all of them bind these same
    // variables. CLI11 keeps references to them, so the record has to stay in place until parsing
    // is done.
    uint32_t uDelayMs = 0;
    uint32_t uJiffies = 0;
    std::string hotspotText;
    std::string sequenceText;
    uint32_t uDefaultDelayMs = 0;
    // One option per command that takes it; only the command that runs can have set its own.
    std::vector<CLI::Option*> delays;
    // Parallel to delays: AddTiming adds one entry to each list per command.
    std::vector<CLI::Option*> jiffies;
    std::vector<CLI::Option*> hotspots;
    // Both pointers are null until main adds the options of `set`; they are tested only after
    // that.
    CLI::Option* pSequence = nullptr;
    CLI::Option* pDefaultDelay = nullptr;

    // Empty means that no time was given, which leaves the command its own default, and differs
    // from a time of 0. The two options exclude each other, so the order of the tests chooses
    // nothing. 100 ms comes out as 6 jiffies.
    std::optional<uint32_t> Jiffies() const {
        if (AnySet(delays)) return anitool::MsToJiffies(uDelayMs);
        if (AnySet(jiffies)) return uJiffies;
        return std::nullopt;
    }
    // The text has passed kHotspot by the time this runs, so the second parse succeeds whenever
    // the option was given.
    std::optional<std::pair<int32_t, int32_t>> Hotspot() const {
        std::pair<int32_t, int32_t> spot;
        if (AnySet(hotspots) && ParseHotspot(hotspotText, spot)) return spot;
        return std::nullopt;
    }
};

// Display times up to about 74 hours; the codec takes 16 x jiffies in 32 bits.
constexpr uint32_t kMaxJiffies = 0x0FFFFFFF / 60 * 60;

// Milliseconds that convert to at most kMaxJiffies.
constexpr uint32_t kMaxDelayMs = 4000000000u;
// The product is taken in 64 bits, since 4000000000 x 60 doesn't fit in 32. It comes to 240000000
// jiffies, below kMaxJiffies at 268435440, so a delay the check accepts also fits the limit for
// --jiffies.
static_assert(uint64_t{kMaxDelayMs} * 60 / 1000 < kMaxJiffies);

// --delay MS | --jiffies N. A page that is added gets at least 1 jiffy (`set` may give 0: a
// player skips such a step).
void AddTiming(CLI::App* command, TimingArgs& args, bool bAllowZero, const std::string& what) {
    // The lower bound in milliseconds follows from the rounding: 9 ms is 0.54 jiffies and rounds
    // up to 1, while 8 ms is 0.48 and would be stored as 0. That is why --delay starts at 9
    // wherever --jiffies starts at 1.
    const uint32_t uMin = bAllowZero ? 0 : 1;
    CLI::Option* pDelay =
        command
            ->add_option("--delay", args.uDelayMs,
                         "Display time of " + what +
                             " in milliseconds; stored in jiffies (1/60 s), rounded " +
                             "to nearest (100 ms = 6 jiffies)")
            ->check(WholeNumber("--delay MS", bAllowZero ? 0 : 9, kMaxDelayMs,
                                std::string("whole milliseconds from ") + (bAllowZero ? "0" : "9") +
                                    " to 4000000000 (--delay 100 for a tenth of a second)"));
    CLI::Option* pJiffies =
        command
            ->add_option("--jiffies", args.uJiffies,
                         "Display time of " + what + " in jiffies (1/60 s)")
            ->check(WholeNumber("--jiffies N", uMin, kMaxJiffies,
                                "whole jiffies (1/60 s) from " + std::to_string(uMin) + " to " +
                                    std::to_string(kMaxJiffies)))
            ->excludes(pDelay);
    // Set from both sides, so giving both options is a usage error in either order.
    pDelay->excludes(pJiffies);
    // Jiffies() finds out whether a time was given by walking these lists. An option that isn't
    // added here would be parsed and then ignored.
    args.delays.push_back(pDelay);
    args.jiffies.push_back(pJiffies);
}

// Binds the text, not a pair of numbers, and records the option so that Hotspot() can tell whether
// it was given. The default differs by command, so each caller words its own help.
void AddHotspot(CLI::App* command, TimingArgs& args, const std::string& help) {
    args.hotspots.push_back(
        command->add_option("--hotspot", args.hotspotText, help)->check(kHotspot));
}

// "1-8,7-2": pages and runs of pages, a run counting down when it starts higher. At most
// kMaxSequence steps: a file holds no more steps than that in the tool's edits.
constexpr size_t kMaxSequence = 1u << 20;

// Expands LIST into one number per step. "1-8,7-2" gives 1 to 8 and then 7 down to 2, 14 steps in
// all. False means a malformed or too long list, and PAGES then holds what was read so far. `set
// --step` uses the same form for step numbers.
bool ParseSequence(const std::string& text, std::vector<int32_t>& pages) {
    pages.clear();
    size_t start = 0;
    // `<=` lets an empty item at the end be seen: "1," comes round once more with start = 2 and an
    // empty item, which fails. An empty list fails the same way.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        // The search starts at 1, so a leading minus isn't taken for the dash of a run. "-3" stays
        // whole and fails the digit test.
        const size_t dash = item.find('-', 1);
        // Nine digits at most: 999999999 fits both stoll and the int32_t that the pages are stored
        // in.
        const auto number = [](const std::string& digits, int64_t& n) {
            if (digits.empty() || digits.size() > 9) return false;
            for (const char c : digits) {
                if (c < '0' || c > '9') return false;
            }
            // Page 0 is the file's to refuse, as any page it does not have.
            n = std::stoll(digits);
            return true;
        };
        int64_t nFirst = 0, nLast = 0;
        if (!number(item.substr(0, dash), nFirst)) return false;
        nLast = nFirst;
        if (dash != std::string::npos && !number(item.substr(dash + 1), nLast)) return false;
        // A run of one page, such as 5-5, counts up, pushes 5 and stops at once.
        const int64_t nStep = nLast >= nFirst ? 1 : -1;
        for (int64_t n = nFirst;; n += nStep) {
            // Tested before each push, so a short text with a huge run, such as 1-999999999, stops
            // at 1048576 entries and doesn't fill the memory first.
            if (pages.size() == kMaxSequence) return false;
            pages.push_back(int32_t(n));
            if (n == nLast) break;
        }
        // After the last item COMMA is text.size(), so START lands one past the end and the loop
        // is over.
        start = comma + 1;
    }
    return !pages.empty();
}

// Checks the form of the list only. Whether the file has these pages can't be known while the
// command line is parsed, so main builds the list again later and works on it with the file's page
// count.
const CLI::Validator kSequence(
    [](std::string& text) -> std::string {
        std::vector<int32_t> pages;
        return ParseSequence(text, pages)
                   ? ""
                   : "--sequence LIST takes page numbers from 1 and runs of them, as 1-8,7-2 or "
                     "1,2,3,2 (at most " +
                         std::to_string(kMaxSequence) + " steps), not " + text;
    },
    "LIST");

// -q: a stream that passes on whole lines except those that start with DROP (every line when
// DROP is empty).
class LineFilter : public std::streambuf {
  public:
    // PNEXT is borrowed: it must outlive the filter, whose destructor still writes to it.
    LineFilter(std::streambuf* pNext, std::string drop) : pNext_(pNext), drop_(std::move(drop)) {}
    // A last line without a newline is still held at this point; it is judged and sent on here, or
    // it would be lost.
    ~LineFilter() override { Pass(); }

  protected:
    // The filter sets up no buffer of its own, so the stream hands every character to this method,
    // and line_ gathers them until the newline that decides the line.
    int overflow(int c) override {
        // A call with eof carries no character to store; not_eof answers it as a success, where
        // returning eof would mark the stream as failed.
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        line_ += static_cast<char>(c);
        if (c == '\n') Pass();
        return c;
    }
    // A flush goes on to the next buffer, but a line still being built stays held back: without
    // its end it can't be judged yet.
    int sync() override { return pNext_->pubsync(); }

  private:
    void Pass() {
        // An empty DROP would match the start of every line, so it is tested by itself, and
        // nothing gets through. Otherwise rfind with position 0 looks at the start of the line
        // only: with "anitool: note: " a note goes and "anitool: -: ..." stays.
        if (!drop_.empty() && line_.rfind(drop_, 0) != 0) {
            pNext_->sputn(line_.data(), std::streamsize(line_.size()));
        }
        line_.clear();
    }
    std::streambuf* pNext_;
    std::string drop_;
    std::string line_;
};

// --- Shell completion and the manual's synopsis, made from the command table ---------------

// A description as one plain line for a shell's quotes: no quotes, brackets or colons.
std::string Plain(std::string text) {
    // Each such character becomes a space and isn't escaped, because the three shells escape
    // differently. A quote would end the quoted word in the script, and zsh also reads brackets
    // and colons as separators of its own. "Windows' cursor" turns into "Windows  cursor".
    for (char& c : text) {
        if (c == '\'' || c == '"' || c == '[' || c == ']' || c == ':' || c == '`' || c == '$' ||
            c == '\\') {
            c = ' ';
        }
    }
    return text;
}

// The commands the help shows: an empty group is how CLI11 hides one, which keeps completion,
// manual-head and demo-frames out. The filter that says yes to everything is needed, since without
// a filter CLI11 returns the commands that were parsed on this line.
std::vector<const CLI::App*> VisibleCommands(const CLI::App& app) {
    std::vector<const CLI::App*> commands;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!command->get_group().empty()) commands.push_back(command);
    }
    return commands;
}

// Options with a dash name that aren't hidden. Positionals such as FILE are left out, because
// there is no word to complete for them.
std::vector<const CLI::Option*> NamedOptions(const CLI::App& command) {
    std::vector<const CLI::Option*> options;
    for (const CLI::Option* option : command.get_options()) {
        if (!option->get_positional() && !option->get_group().empty()) options.push_back(option);
    }
    return options;
}

// Takes the first long name declared, so "-o,--output" gives "--output". An option with short
// names only gives the first of those, and a positional its bare name.
std::string LongestName(const CLI::Option& option) {
    if (!option.get_lnames().empty()) return "--" + option.get_lnames().front();
    return option.get_snames().empty() ? option.get_name() : "-" + option.get_snames().front();
}

// SHELL has been checked against bash, zsh and fish by the option, so the last branch can take
// fish without a test. The scripts are built from the command table at run time, so a new command
// or option shows up in them without a change here.
void PrintCompletion(const CLI::App& app, const std::string& shell, std::ostream& out) {
    const std::vector<const CLI::App*> commands = VisibleCommands(app);
    if (shell == "bash") {
        out << "# bash completion for anitool, made by `anitool completion bash`\n"
               "_anitool() {\n"
               "    local cur=${COMP_WORDS[COMP_CWORD]} command= i words\n"
               "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
               "        case ${COMP_WORDS[i]} in -*) ;; *) command=${COMP_WORDS[i]}; break ;; "
               "esac\n"
               "    done\n"
               "    case $command in\n";
        // The empty case is the line before a command is typed: it offers the commands and the
        // global options together. Each command's own case follows, with long and short names.
        out << "        '') words='";
        for (const CLI::App* command : commands) out << command->get_name() << " ";
        for (const CLI::Option* option : NamedOptions(app)) out << LongestName(*option) << " ";
        out << "' ;;\n";
        for (const CLI::App* command : commands) {
            out << "        " << command->get_name() << ") words='";
            for (const CLI::Option* option : NamedOptions(*command)) {
                for (const std::string& name : option->get_lnames()) out << "--" << name << " ";
                for (const std::string& name : option->get_snames()) out << "-" << name << " ";
            }
            // The argument of help is a command, not a file, so the command names join its words,
            // and the test at the end of the script keeps it from offering files.
            if (command->get_name() == "help") {
                for (const CLI::App* other : commands) out << other->get_name() << " ";
            }
            out << "' ;;\n";
        }
        // The word list is used until a command is known, for a word that starts with a dash, and
        // for help; otherwise file names are offered. -o filenames makes bash treat the matches as
        // paths, for quoting and the slash after a folder.
        out << "    esac\n"
               "    if [[ -z $command || $cur == -* || $command == help ]]; then\n"
               "        mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
               "    else\n"
               "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
               "    fi\n"
               "}\n"
               "complete -o filenames -o bashdefault -F _anitool anitool\n";
    } else if (shell == "zsh") {
        out << "#compdef anitool\n# zsh completion for anitool, made by `anitool completion zsh`\n"
               "_anitool() {\n"
               "    local -a commands\n"
               "    commands=(\n";
        for (const CLI::App* command : commands) {
            // _describe splits each entry at the colon into name and description, so a colon left
            // in the description would break it; Plain takes it out.
            out << "        '" << command->get_name() << ":" << Plain(command->get_description())
                << "'\n";
        }
        // In zsh the words count from 1 with the program first, so CURRENT is 2 while the command
        // itself is being typed, and words[2] is the command afterwards.
        out << "    )\n"
               "    if (( CURRENT == 2 )); then\n"
               "        _describe 'command' commands\n"
               "        return\n"
               "    fi\n"
               "    case $words[2] in\n";
        for (const CLI::App* command : commands) {
            out << "        " << command->get_name() << ") _arguments";
            for (const CLI::Option* option : NamedOptions(*command)) {
                for (const std::string& name : option->get_lnames()) {
                    // A flag has an empty type name. An option with a type takes a value, and
                    // ":value:" makes zsh wait for one before it offers the next word.
                    out << " '--" << name << "[" << Plain(option->get_description()) << "]"
                        << (!option->get_type_name().empty() ? ":value:" : "") << "'";
                }
            }
            out << (command->get_name() == "help" ? " '1:command:(" : " '*:file:_files'");
            if (command->get_name() == "help") {
                for (const CLI::App* other : commands) out << other->get_name() << " ";
                out << ")'";
            }
            out << " ;;\n";
        }
        out << "    esac\n"
               "}\n"
               "_anitool \"$@\"\n";
    } else {
        // The bare -f turns file names off for the whole tool, or they would mix with the command
        // names. They are turned on again below for each command other than help.
        out << "# fish completion for anitool, made by `anitool completion fish`\n"
               "complete -c anitool -f\n";
        for (const CLI::App* command : commands) {
            out << "complete -c anitool -n __fish_use_subcommand -a " << command->get_name()
                << " -d '" << Plain(command->get_description()) << "'\n";
            for (const CLI::Option* option : NamedOptions(*command)) {
                out << "complete -c anitool -n '__fish_seen_subcommand_from " << command->get_name()
                    << "'";
                for (const std::string& name : option->get_lnames()) out << " -l " << name;
                for (const std::string& name : option->get_snames()) out << " -s " << name;
                // -r says that the option needs a value. As in the zsh script, a non-empty type
                // name is what marks such an option.
                out << (!option->get_type_name().empty() ? " -r" : "") << " -d '"
                    << Plain(option->get_description()) << "'\n";
            }
            if (command->get_name() != "help") {
                out << "complete -c anitool -n '__fish_seen_subcommand_from " << command->get_name()
                    << "' -F\n";
            }
        }
    }
}

// The manual's NAME and SYNOPSIS, in the manual's Markdown: one line per command with every
// option --help lists.
void PrintManualHead(const CLI::App& app, std::ostream& out) {
    // Takes the text after the first ": " of the app's description, so the description set in main
    // has to keep its "anitool: ..." form. The backslashes before the brackets keep Markdown from
    // reading them as a link, and the one at the end of a line is a line break.
    out << "## NAME\n\nanitool - "
        << app.get_description().substr(app.get_description().find(": ") + 2)
        << "\n\n## SYNOPSIS\n\n**anitool** \\[**--help**\\] \\[**--version**\\] \\[**--strict**\\] "
           "\\[**--png** *WHEN*\\] "
           "*COMMAND* ...\\\n";
    for (const CLI::App* command : VisibleCommands(app)) {
        out << "**anitool** **" << command->get_name() << "**";
        for (const CLI::Option* option : command->get_options()) {
            if (option->get_group().empty()) continue;
            if (option->get_positional()) {
                const std::string name = option->get_name();
                // An option bound to a list may take more than one item, and is written with dots
                // after its name: info's FILE becomes "*FILE*...".
                const bool bMany = option->get_items_expected_max() > 1;
                out << " " << (option->get_required() ? "" : "[") << "*" << name << "*"
                    << (bMany ? "..." : "") << (option->get_required() ? "" : "]");
                continue;
            }
            // --help is in the first line of the synopsis already, and every command has it.
            if (LongestName(*option) == "--help") continue;
            const std::string type = option->get_type_name();
            out << " " << (option->get_required() ? "" : "\\[") << "**" << LongestName(*option)
                << "**";
            // CLI11 joins the type and the check's own name with a colon, as in "INT:N". The part
            // after the colon is the name meant for people, so --page is shown with N and
            // --hotspot with X,Y. A type without a colon is printed whole.
            if (!option->get_type_name().empty()) {
                out << " *"
                    << type.substr(type.find(':') == std::string::npos ? 0 : type.find(':') + 1)
                    << "*";
            }
            out << (option->get_required() ? "" : "\\]");
        }
        out << "\\\n";
    }
    out << "\n## DESCRIPTION\n\n";
}

// --- Usage errors, in the tool's voice ---------------------------------------------------------

// Edits between two words, a swap of neighbours counting one ("inof" is one from "info").
size_t Distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits that turn the first i letters of A into the first j of B, so
    // the answer stands in the last cell. The extra row and column stand for the empty word, which
    // costs one edit per letter.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of three ways: drop a letter of A, add a letter of B, or put one in the
            // other's place, which is free when they agree.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // The last two letters are each other's, swapped. For "inof" and "info" the three ways
            // above give 2 at the end, but this adds 1 to d[2][2], which is 0 for the shared "in",
            // and the distance is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean WORD?" for the nearest of CHOICES, when one is near enough to be a slip.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& choices) {
    // Returns an empty string when nothing is near, so that callers can join the result to a
    // message without a test.
    std::string best;
    size_t nBest = SIZE_MAX;
    for (const std::string& choice : choices) {
        const size_t n = Distance(word, choice);
        // Strictly less, so the first of several equally near choices is kept.
        if (n < nBest) nBest = n, best = choice;
    }
    // Two edits are allowed for short words and a third of the length for long ones: "inof" may
    // differ by 2, a word of 12 letters by 4.
    const size_t nNear = std::max<size_t>(2, word.size() / 3);
    // A word that starts the choice ("--pag" for "--page") is a slip too.
    const bool bPrefix = !best.empty() && word.size() > 2 && best.rfind(word, 0) == 0;
    return !best.empty() && (nBest <= nNear || bPrefix) ? "; did you mean " + best + "?" : "";
}

// The names a user may be told of. `help` also checks its topic against this list, so a hidden
// command is unknown to it.
std::vector<std::string> CommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (!command->get_group().empty()) names.push_back(command->get_name());
    }
    return names;
}

// Hidden options are in the list too: it decides whether a word is a known option, and a hidden
// one that is given correctly mustn't be reported as unknown.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    // The parent's options belong to it because global options may follow the command ("info x.ani
    // --strict"). The app itself has no parent, hence the null test.
    for (const CLI::App* owner : {&command, command.get_parent()}) {
        if (owner == nullptr) continue;
        for (const CLI::Option* option : owner->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        }
    }
    return names;
}

// The command named on the line (global flags come first or after it), or null.
CLI::App* NamedCommand(CLI::App& app, const std::vector<std::string>& args, size_t& at) {
    // AT is left on the command's index, so that UsageMessage can go through the words after it.
    // It has no use when the result is null.
    for (at = 0; at < args.size(); ++at) {
        if (args[at] == "--") return nullptr;
        // A lone "-" is one character long and isn't skipped: it stands for a stream, not an
        // option, and as the first word it names no command.
        if (args[at].size() > 1 && args[at][0] == '-') continue;
        try {
            return app.get_subcommand(args[at]);
        } catch (const CLI::OptionNotFound&) {
            return nullptr;
        }
    }
    return nullptr;
}

// The message of a parse error: what was wrong, the nearest right word and where the help is.
std::string UsageMessage(CLI::App& app, const CLI::ParseError& error,
                         const std::vector<std::string>& args) {
    // The raw words are gone through again because CLI11 stops at the first thing it dislikes,
    // often a missing FILE, while the cause is a mistyped word. The parser's own text is used
    // last, when all the options are known.
    size_t at = 0;
    CLI::App* command = NamedCommand(app, args, at);
    if (command == nullptr) {
        for (const std::string& word : args) {
            if (word == "--") break;
            if (word.size() > 1 && word[0] == '-') {
                const std::vector<std::string> global = OptionNames(app);
                // Cut at '=', so that "--pgn=always" is compared, and reported, as "--pgn".
                const std::string key = word.substr(0, word.find('='));
                if (std::find(global.begin(), global.end(), key) == global.end()) {
                    return "anitool: unknown option " + key + DidYouMean(key, global) +
                           " (anitool help lists the commands)";
                }
                continue;
            }
            return "anitool: unknown command " + word + DidYouMean(word, CommandNames(app)) +
                   " (anitool help lists the commands)";
        }
        // Reached when the line is empty or holds known global options only, before a "--" if
        // there is one.
        return "anitool: name a command (anitool help lists them)";
    }
    const std::string name = command->get_name();
    const std::string voice = "anitool " + name + ": ";
    const std::string help = " (anitool help " + name + ")";
    // A word that looks like an option but is none of the command's: told before anything it
    // left missing ("info -x.ani" leaves FILE unset).
    const std::vector<std::string> known = OptionNames(*command);
    for (size_t i = at + 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "--") break;
        // A dash and a digit is taken for a negative number given as a value, such as "--hotspot
        // -1,5". It is left to the option's own check, whose message says the accepted range.
        const bool bNegative = word.size() > 1 && word[0] == '-' && std::isdigit(word[1]);
        if (word.size() < 2 || word[0] != '-' || bNegative) continue;
        // A long option is cut at '='. A short one is its first two characters, since its value
        // may follow directly: "-j4" is looked up as "-j" and found, "-x.ani" as "-x" and not
        // found.
        const std::string key = word[1] == '-' ? word.substr(0, word.find('=')) : word.substr(0, 2);
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        // A single dash before an unknown letter may well be the start of a file name, so the
        // whole word is named, with the way to give such a file. A long one gets the nearest
        // option name instead.
        if (word[1] != '-') {
            return voice + "unknown option " + word + " (a file whose name begins with - is " +
                   "given as ./" + word + ")" + help;
        }
        return voice + "unknown option " + key + DidYouMean(key, known) + help;
    }
    std::string what = error.what();
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        // "--page: --page N takes ...": the check's own text says the option.
        const size_t colon = what.find(": ");
        if (colon != std::string::npos) what = what.substr(colon + 2);
    } else if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // The parser's text runs "The following argument was not expected: x". The words after the
        // colon are kept and the singular or plural is carried over: "unexpected argument x".
        const size_t colon = what.find(": ");
        what =
            "unexpected " +
            std::string(what.find("arguments") != std::string::npos ? "arguments " : "argument ") +
            (colon == std::string::npos ? what : what.substr(colon + 2));
    } else if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        what = "a value is not of the option's form: " + what;
    }
    return voice + what + help;
}

}  // namespace

namespace {

// A --delay that is no whole number of jiffies is told once, with the time stored; a time of 0,
// which players skip, is a warning.
void NoteTiming(const std::string& file, const std::string& option, uint32_t uMs) {
    // Both messages depend on the rounded value. 8 ms is 0.48 jiffies, gives 0 and gets the first
    // one. 100 ms is exactly 6 and says nothing. 30 ms is 1.8, stored as 2, and gets the second.
    const uint32_t uJiffies = anitool::MsToJiffies(uMs);
    if (uJiffies == 0) {
        anitool::Warn("zero-time", false,
                      file + ": " + option + " " + std::to_string(uMs) +
                          " is 0 jiffies: players skip a step of 0");
    } else if (uint64_t{uMs} * 60 % 1000 != 0) {
        // Widened to 64 bits before the product, since a delay may be as large as 4000000000 and
        // 60 times that overflows 32 bits.
        anitool::Warn("rounded-time", true,
                      option + " " + std::to_string(uMs) +
                          " ms is not a whole number of jiffies (1/60 s): stored as " +
                          std::to_string(uJiffies) + (uJiffies == 1 ? " jiffy (" : " jiffies (") +
                          std::to_string(anitool::JiffiesToMs(uJiffies)) + " ms)");
    }
}

// What wasn't given stays empty or 0 in the record, so that each command can apply the default its
// own help names, such as the last page's time for append.
anitool::PageOptions PageOptionsOf(int32_t nBits, const TimingArgs& args) {
    anitool::PageOptions options;
    options.nBits = nBits;
    options.jiffies = args.Jiffies();
    options.hotspot = args.Hotspot();
    return options;
}

}  // namespace

namespace {

// --json of a command: its messages taken in, one JSON object out (docs/anitool.schema.json).
struct JsonRun {
    // Also selects how Payload reads the printed text, so it must be the command's name as it is
    // typed.
    std::string command;
    // Stays null in the report when the command has no single file, as with check.
    nlohmann::ordered_json file = nullptr;
    bool bInfo = false;         ///< info prints its own object on success (it streams its steps)
    bool bStandardOut = false;  ///< -o -: standard output holds the file, the object goes to stderr
    // Has to be set, since RunAsJson calls it without a test. It gets the exit code and the
    // payload, and returns the names of the files that were written. `extra` may be left empty.
    std::function<std::vector<std::string>(int, const nlohmann::ordered_json&)> written;
    std::function<void(nlohmann::ordered_json&)> extra;  ///< keys of the command's own
};

// The payload a command printed as JSON itself: check's object, extract's pages (one or a list).
nlohmann::ordered_json Payload(const std::string& command, const std::string& text) {
    // An empty object means "no payload", and RunAsJson then reports the printed lines as messages
    // instead.
    nlohmann::ordered_json payload = nlohmann::ordered_json::object();
    // The last argument turns exceptions off: text that isn't JSON, or no text at all, gives a
    // discarded value.
    const nlohmann::ordered_json printed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (printed.is_discarded()) return payload;
    if (command == "check" && printed.is_object()) return printed;
    if (command == "extract") {
        // One page is printed as a single object and --all as a list. A single one is wrapped, so
        // that "pages" is a list in both cases.
        payload["pages"] = printed.is_array() ? printed : nlohmann::ordered_json::array({printed});
    }
    return payload;
}

int RunAsJson(const JsonRun& how, const std::function<int()>& run) {
    // The command runs with both streams pointed at strings, so that its ordinary messages can be
    // placed inside the report. The old buffers must be back before SAID and TOLD go out of scope,
    // or the streams would write into strings that no longer exist.
    std::streambuf* const pOut = std::cout.rdbuf();
    std::streambuf* const pErr = std::cerr.rdbuf();
    std::ostringstream said, told;
    // With info, standard output is left alone, so its own object goes straight out.
    if (!how.bInfo) std::cout.rdbuf(said.rdbuf());
    std::cerr.rdbuf(told.rdbuf());
    const int nExit = run();
    std::cout.rdbuf(pOut);
    std::cerr.rdbuf(pErr);
    // The messages still reach a person watching standard error.
    std::cerr << told.str();
    // After a failed info the code goes on, so the caller still gets an object with the error
    // lines.
    if (how.bInfo && nExit == 0) return nExit;  // info printed its report
    std::ostream& report = how.bStandardOut ? std::cerr : std::cout;
    const nlohmann::ordered_json payload = Payload(how.command, said.str());
    std::vector<std::string> lines = anitool::Lines(told.str());
    // check fails files in its listing, not on standard error: the count is the error.
    if (nExit == 1 && lines.empty() && payload.contains("summary")) {
        // Reached when the exit code is 1 and nothing was written to standard error. Two bad files
        // of five give "anitool: 2 of 5 files fail the check", both as an error in the report and
        // on standard error.
        const nlohmann::ordered_json& summary = payload["summary"];
        lines.push_back("anitool: " + std::to_string(summary.value("failed", 0)) + " of " +
                        std::to_string(summary.value("files", 0)) + " files fail the check");
        std::cerr << lines.back() << "\n";
    }
    nlohmann::ordered_json object =
        anitool::ReportHead(how.command, how.file, nExit, how.written(nExit, payload), lines);
    // The payload's keys come after the common head and the command's own keys after them. A key
    // that is there already is overwritten. The ordered type keeps this order in the printed
    // object.
    for (const auto& item : payload.items()) object[item.key()] = item.value();
    if (how.extra) how.extra(object);
    // Only without a payload: with one, the captured text is that payload, and would be in the
    // report twice.
    if (payload.empty()) object["messages"] = anitool::Lines(said.str());
    report << object.dump(2) << "\n";
    return nExit;
}

}  // namespace

int main(int argc, char** argv) {
    anitool::KeepFreedMemory();
    CLI::App app{"anitool: inspect, extract, create and edit ANI (animated cursor) files",
                 "anitool"};
    app.set_version_flag("--version", std::string("anitool ") + ANI_VERSION);
    // Exactly one command. The code after parsing relies on it: app.get_subcommands().front() is
    // taken without a test for an empty list.
    app.require_subcommand(1);
    // Global options after the command too ("info x.ani --strict").
    app.fallthrough();
    // Bound to a global of the anitool namespace, so it has its value as soon as parsing is done
    // and isn't passed to the commands. --page-walk works the same way.
    app.add_flag("--strict", anitool::g_strict,
                 "Run the plain codec: no 32-bit alpha or PNG frames, no 256 x 256 saves");
    // Kept as text while parsing and turned into the enum afterwards; the check leaves only the
    // three words to be told apart there.
    std::string pngFrames = "auto";
    app.add_option("--png", pngFrames,
                   "Which 32-bit images are written PNG-compressed: auto (64 px and up), always "
                   "or never")
        ->check(CLI::IsMember({"auto", "always", "never"}));
    bool bQuiet = false;
    app.add_flag("-q,--quiet", bQuiet, "Say nothing but errors and warnings (reports still print)");
    bool bVerbose = false;
    app.add_flag("-v,--verbose", bVerbose, "Say more: every file theme skips");
    // Hidden: the page-by-page reading of a host that asks nothing, for measurements.
    app.add_flag("--page-walk", anitool::g_pageWalk, "Query and load every page from page 1")
        ->group("");

    // Several commands bind the same variables below. That works because a single command is
    // parsed per run; each variable keeps the value given here when its option is absent, so these
    // are also the defaults.
    std::string file;
    std::string out;
    std::string png;
    std::vector<std::string> files;
    // 1 is both the default and a valid answer, so the value can't tell whether --page was given.
    // `set`, for which that matters, asks the option itself.
    int32_t nPage = 1;
    int32_t nBits = 0;
    bool bJson = false;
    bool bAll = false;
    bool bForce = false;

    TimingArgs timing;
    CLI::App* info = app.add_subcommand(
        "info", "Show the pages (size, depth, hotspot, image kind) and the steps (page, time)");
    // info and extract have lists of their own, and move the names into `file` and `files` once
    // they run, so that the steps common to all commands see them there.
    std::vector<std::string> infoFiles;
    info->add_option("FILE", infoFiles, "ANI files (- for standard input); --json takes one")
        ->required();
    AddPage(info, nPage, "Page whose codec record is shown, from 1 (default 1)");
    info->add_flag("--json", bJson, "Print the codec's record, the pages and the steps as JSON");

    CLI::App* extract = app.add_subcommand("extract", "Write pages as RGBA PNG files");
    std::vector<std::string> extractFiles;
    extract
        ->add_option("FILE", extractFiles,
                     "ANI file (several with --all: each into a folder of its name in DIR)")
        ->required();
    CLI::Option* extractPage = AddPage(extract, nPage, "Page to write, from 1 (default 1)");
    extract
        ->add_flag("--all", bAll,
                   "Write every page as DIR/page-01.png (page-01-48.png for each size of a page "
                   "of several) and DIR/manifest.cursor, which create --from rebuilds it from")
        ->excludes(extractPage);
    extract->add_option("-o,--output", out, "PNG file to write, or folder with --all")->required();
    // The two ways to pick an image, by width and by place, exclude each other.
    anitool::ImagePick pick;
    CLI::Option* extractSize =
        extract->add_option("--size", pick.nSize, "Write each page's image of N pixels wide")
            ->check(WholeNumber("--size N", 1, 256, "a width from 1 to 256 (--size 48)"));
    extract
        ->add_option("--image", pick.nImage,
                     "Write each page's image K (its place in the page's directory, from 1)")
        ->check(WholeNumber("--image K", 1, 65535, "an image number from 1 (--image 2)"))
        ->excludes(extractSize);
    AddForce(extract, bForce);
    extract->add_flag("--json", bJson, "Print what was loaded as JSON");
    bool bSmallest = false;
    extract->add_flag("--smallest", bSmallest,
                      "Compress the PNGs as small as zlib can (slower; default: fast, level 1)");

    CLI::App* check = app.add_subcommand(
        "check", "Validate files: load every page and check the chunks, write nothing");
    check->add_option("FILE", files, "ANI files, or folders to search for .ani files")->required();
    // check fills a record of its own, so its --json doesn't set bJson; the two are joined after
    // parsing.
    anitool::CheckOptions checkOptions;
    check->add_flag("--json", checkOptions.bJson, "Print the findings as JSON");
    check->add_flag("--warnings-as-errors", checkOptions.bWarningsAsErrors,
                    "Fail a file for a warning too (exit 1)");
    check
        ->add_option("-j,--jobs", checkOptions.nJobs,
                     "Files checked at once (default: one per core)")
        ->check(WholeNumber("--jobs N", 1, 1024, "a count from 1 to 1024"));
    // The empty group hides the flag from the help, the completion scripts and the synopsis.
    check->add_flag("--rgba", checkOptions.bRgba, "Also turn every page into RGBA")->group("");

    // Neither -o nor the names are required here, because the older form gives the output as the
    // first name and --from needs no pictures. What is missing is found out when the command runs.
    CLI::App* create = app.add_subcommand(
        "create", "Make a new ANI file, one page per PNG (or per group of PNGs between /)");
    create->add_option("-o,--output", out,
                       "ANI file to write (replaced if it is an ANI file; without -o, the first "
                       "name given)");
    create->add_option("PNG", files,
                       "Images, first page first; a folder gives its PNGs in order; a / between "
                       "names ends a page of several sizes (without -o, the first name is the "
                       "ANI file to write)");
    std::string createFrom;
    std::string createSizes;
    create->add_option("--from", createFrom,
                       "Rebuild from the manifest extract --all wrote, or from an xcursorgen "
                       "config (its pictures beside it)");
    create->add_option("--sizes", createSizes,
                       "Every page in each size (32,48,64,96), made from its largest picture");
    AddForce(create, bForce);
    AddBits(create, nBits);
    AddTiming(create, timing, false, "every page (default 100 ms)");
    AddHotspot(create, timing,
               "Hotspot of every page, column and row from the top left (default 0,0)");

    CLI::App* append = app.add_subcommand("append", "Add a page after the last page");
    append->add_option("FILE", file, "ANI file to edit")->required();
    append->add_option("PNG", png, "Image of the new page")->required();
    AddBits(append, nBits);
    AddTiming(append, timing, false, "the new page (default: the last page's)");
    AddHotspot(append, timing, "Hotspot of the new page (default: the last page's)");

    CLI::App* insert = app.add_subcommand("insert", "Insert a page so that it becomes page N");
    insert->add_option("FILE", file, "ANI file to edit")->required();
    insert->add_option("PNG", png, "Image of the new page")->required();
    AddPage(insert, nPage, "Page number the new page gets (1 to the page count + 1)")->required();
    AddBits(insert, nBits);
    AddTiming(insert, timing, false,
              "the new page (default: the page before's, or page 1's at page 1)");
    AddHotspot(insert, timing,
               "Hotspot of the new page (default: the page before's, or page 1's at page 1)");

    CLI::App* replace = app.add_subcommand("replace", "Replace page N");
    replace->add_option("FILE", file, "ANI file to edit")->required();
    replace->add_option("PNG", png, "Image of the new page")->required();
    AddPage(replace, nPage, "Page to replace")->required();
    AddBits(replace, nBits);
    AddHotspot(replace, timing, "Hotspot of the new page (default: the replaced page's)");

    CLI::App* remove = app.add_subcommand("delete", "Delete page N");
    remove->add_option("FILE", file, "ANI file to edit")->required();
    AddPage(remove, nPage, "Page to delete")->required();

    CLI::App* set = app.add_subcommand(
        "set", "Change display times, hotspots or the sequence of a file in place");
    set->add_option("FILE", file, "ANI file to edit")->required();
    // Kept for two uses: --step excludes it, and the run asks whether it was given to tell "this
    // page" from "every page".
    CLI::Option* setPage =
        AddPage(set, nPage, "Only this page: its steps' time, its hotspot (default: every page)");
    // True allows a time of 0 here, which the commands that add a page refuse.
    AddTiming(set, timing, true, "each step (of --page N, else every step)");
    AddHotspot(set, timing, "Hotspot, column and row from the top left");
    timing.pSequence =
        set->add_option("--sequence", timing.sequenceText,
                        "Pages shown step by step, numbered from 1, runs counting up or down "
                        "(1,2,3,2 or 1-8,7-2)")
            ->check(kSequence);
    // Read by the same parser as --sequence, though these numbers are steps and not pages. It
    // excludes --page because both narrow down which steps get the new time.
    std::string stepText;
    CLI::Option* setStep =
        set->add_option("--step", stepText,
                        "Only these steps' time, numbered from 1 (4, or 2-5,9), after "
                        "--sequence when given")
            ->check(CLI::Validator(
                [](std::string& text) -> std::string {
                    std::vector<int32_t> steps;
                    return ParseSequence(text, steps)
                               ? ""
                               : "--step LIST takes step numbers from 1 and runs of them, as 4 "
                                 "or 2-5,9, not " +
                                     text;
                },
                "LIST"))
            ->excludes(setPage);
    bool bPingPong = false;
    set->add_flag("--ping-pong", bPingPong,
                  "Play the sequence (or the pages in order) forth and back: 1-4 becomes "
                  "1,2,3,4,3,2");
    // 0 is allowed, and NoteTiming then warns about it.
    timing.pDefaultDelay =
        set->add_option("--default-delay", timing.uDefaultDelayMs,
                        "iDispRate in milliseconds: the time of every step of a file without "
                        "a rate table")
            ->check(WholeNumber("--default-delay MS", 0, kMaxDelayMs,
                                "whole milliseconds from 0 to 4000000000"));

    CLI::App* repair = app.add_subcommand(
        "repair", "Rewrite files in the canonical layout, keeping every page, step and text");
    std::vector<std::string> repairFiles;
    repair->add_option("FILE", repairFiles, "ANI files to rewrite in place")->required();
    bool bRepairDryRun = false;
    repair->add_flag("--dry-run", bRepairDryRun, "Only say which files would change, and why");

    CLI::App* preview = app.add_subcommand(
        "preview", "Show the animation: animated WebP or GIF, a sheet of the pages, or a web page");
    preview->add_option("FILE", file, "ANI file (or .cur)")->required();
    preview
        ->add_option("-o,--output", out,
                     "Preview to write: OUT.webp, OUT.gif, OUT.png (with --sheet) or OUT.html")
        ->required();
    anitool::PreviewOptions previewOptions;
    preview->add_option("--scale", previewOptions.nScale, "Draw every pixel as N x N (default 1)")
        ->check(WholeNumber("--scale N", 1, 16, "a whole number from 1 to 16"));
    preview->add_option("--background", previewOptions.background,
                        "What transparent pixels show in a GIF or a sheet: a colour (#RRGGBB) "
                        "or checker");
    preview->add_flag("--sheet", previewOptions.bSheet,
                      "Every page in a grid on a checkerboard, as a PNG");
    // The check takes all four words whatever the other options say. That png belongs with --sheet
    // is settled later, where PreviewKind gives no kind for png alone.
    preview
        ->add_option("--format", previewOptions.format,
                     "Kind of preview, for -o - or a name without its extension: webp, gif, "
                     "html, or png with --sheet")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                for (const char* kind : {"webp", "gif", "html", "png"}) {
                    if (text == kind) return "";
                }
                return "--format KIND takes webp, gif, html or png, not " + text;
            },
            "KIND"));
    AddForce(preview, bForce);

    CLI::App* toXcursor =
        app.add_subcommand("to-xcursor", "Write a cursor as an Xcursor file (X11, Wayland)");
    toXcursor->add_option("FILE", file, "ANI file (or .cur)")->required();
    toXcursor->add_option("-o,--output", out, "Xcursor file to write")->required();
    AddForce(toXcursor, bForce);
    bool bXcursorFirstImage = false;
    toXcursor->add_flag("--first-image", bXcursorFirstImage,
                        "One nominal size only: each page's first image, not every size");
    bool bXcursorShadow = false;
    toXcursor->add_flag("--shadow", bXcursorShadow,
                        "Draw Windows' cursor shadow into the images (X draws none)");

    CLI::App* fromXcursor =
        app.add_subcommand("from-xcursor", "Make an ANI file of an Xcursor file, every size kept");
    fromXcursor->add_option("FILE", file, "Xcursor file")->required();
    fromXcursor->add_option("-o,--output", out, "ANI file to write")->required();
    AddForce(fromXcursor, bForce);
    // 0 stands for every size. The check starts at 1, so 0 can't be given on the line.
    int32_t nXcursorSize = 0;
    fromXcursor
        ->add_option("--size", nXcursorSize, "The one nominal size to take (default: every size)")
        ->check(WholeNumber("--size N", 1, 256, "a nominal size from 1 to 256"));

    CLI::App* theme = app.add_subcommand("theme",
                                         "Turn a folder of Windows cursors (.ani, .cur) into an "
                                         "Xcursor theme, or back (--to-windows)");
    std::string windowsDir;
    theme
        ->add_option("WINDOWS_DIR", windowsDir,
                     "Folder of the Windows cursors (with --to-windows: the X theme)")
        ->required();
    theme
        ->add_option("-o,--output", out,
                     "Theme folder to make (with --to-windows: the Windows cursor folder)")
        ->required();
    // theme's --force goes into this record and not into bForce: it is about replacing a whole
    // folder, so OutputAllowed isn't asked for this command.
    anitool::ThemeOptions themeOptions;
    theme->add_option("--name", themeOptions.name,
                      "Theme name (default: the scheme's name in the .inf, else the folder's); "
                      "with --to-windows the scheme's (default: index.theme's Name)");
    theme->add_flag("--force", themeOptions.bForce, "Replace the theme folder if it exists");
    theme->add_flag("--first-image", themeOptions.bFirstImage,
                    "One nominal size per cursor: each page's first image, not every size");
    theme->add_flag("--shadow", themeOptions.bShadow,
                    "Draw Windows' cursor shadow into the X cursors (X draws none)");
    bool bToWindows = false;
    theme->add_flag("--to-windows", bToWindows,
                    "The other way: WINDOWS_DIR is an X cursor theme, -o a Windows cursor folder "
                    "with install.inf");
    std::vector<std::string> themeUnmapped;
    // The record holds a pointer to the list, so the list must outlive the run. The JSON report
    // reads it afterwards, for its "unmapped" key.
    themeOptions.pUnmapped = &themeUnmapped;

    std::string helpTopic;
    CLI::App* help = app.add_subcommand("help", "Show the commands, or one command's options");
    help->add_option("COMMAND", helpTopic, "Command whose options are shown");

    // Hidden: the shell completion scripts and the manual's head, made from this table.
    std::string completionShell;
    CLI::App* completion = app.add_subcommand("completion", "Print a shell completion script");
    completion->group("");
    completion->add_option("SHELL", completionShell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    CLI::App* manualHead =
        app.add_subcommand("manual-head", "Print the manual's NAME and SYNOPSIS");
    manualHead->group("");

    std::string demoDir;
    CLI::App* demoFrames = app.add_subcommand("demo-frames", "Draw the demo's frames as PNGs");
    demoFrames->group("");  // hidden: the demo's helper, not a user command
    demoFrames->add_option("DIR", demoDir, "Folder for the PNGs")->required();

    // --json on every command: one object on standard output, success or failure.
    for (CLI::App* command : {create, append, insert, replace, remove, set, repair, preview,
                              toXcursor, fromXcursor, theme}) {
        // info, extract and check have added their own --json above, with their own help text, and
        // adding a name twice is an error in CLI11. A new command that should report as JSON goes
        // into this list.
        command->add_flag("--json", bJson, "Print the outcome as one JSON object");
    }

    // The help and version exceptions are parse errors by type too, so they have to be caught
    // first, or --help would be reported as a mistake.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Usage errors exit 2, so that scripts can tell them from a file the codec refused.
        const std::vector<std::string> args(argv + 1, argv + argc);
        // The words are taken without the program's name, since UsageMessage expects the command
        // line's own words only.
        const std::string message = UsageMessage(app, e, args);
        std::cerr << message << "\n";
        // Asked for JSON: the error as the report, so that standard output is always JSON.
        if (std::find(args.begin(), args.end(), "--json") != args.end()) {
            // The flag is looked for in the raw words because a failed parse may have stopped
            // before it set bJson. The file is null in this report: at this point none is known
            // for certain.
            size_t at = 0;
            const CLI::App* command = NamedCommand(app, args, at);
            std::cout << anitool::ReportHead(command ? command->get_name() : "", nullptr, 2, {},
                                             {message})
                             .dump(2)
                      << "\n";
        }
        return 2;
    }
    anitool::g_png = pngFrames == "always"  ? anitool::PngFrames::Always
                     : pngFrames == "never" ? anitool::PngFrames::Never
                                            : anitool::PngFrames::Auto;
    // These two, and help, finish before the streams are changed, so -q can't swallow what they
    // print.
    if (*completion) {
        PrintCompletion(app, completionShell, std::cout);
        return 0;
    }
    if (*manualHead) {
        PrintManualHead(app, std::cout);
        return 0;
    }
    if (*help) {
        // CLI11's help() gives the help of the command that ran ("help" itself here).
        const auto formatter = app.get_formatter();
        // No topic lists all the commands. A topic must be one of the visible commands, or the
        // nearest name is offered and the exit code is 2, as for other usage errors.
        if (helpTopic.empty()) {
            std::cout << formatter->make_help(&app, "anitool", CLI::AppFormatMode::Normal);
            return 0;
        }
        const std::vector<std::string> names = CommandNames(app);
        if (std::find(names.begin(), names.end(), helpTopic) == names.end()) {
            std::cerr << "anitool help: unknown command " << helpTopic
                      << DidYouMean(helpTopic, names) << " (anitool help lists the commands)\n";
            return 2;
        }
        std::cout << formatter->make_help(app.get_subcommand(helpTopic), "anitool " + helpTopic,
                                          CLI::AppFormatMode::Normal);
        return 0;
    }

    using namespace anitool;
    // The progress line and the filters both depend on it: with JSON the report is the whole
    // output, so -q has nothing left to drop and the filters stay off.
    const bool bWantJson = bJson || checkOptions.bJson;
    // -q: the lines that say what was done and the notes go; errors, warnings, the records of
    // info and check, and JSON stay.
    ShowProgress(!bQuiet && !bWantJson);
    // Declared before `restore`, and so destroyed after it: locals go in reverse order. The
    // streams are off the filters by the time those are gone.
    std::optional<LineFilter> quietOut, quietErr;
    // Put back before the filters go, so that nothing writes through them at exit.
    struct Restore {
        std::streambuf* pOut = std::cout.rdbuf();
        std::streambuf* pErr = std::cerr.rdbuf();
        ~Restore() {
            std::cout.flush();
            std::cerr.flush();
            std::cout.rdbuf(pOut);
            std::cerr.rdbuf(pErr);
        }
    } restore;
    if (bQuiet && !bWantJson) {
        // Wraps the current buffer of standard error, so everything but notes still gets through,
        // line by line.
        quietErr.emplace(std::cerr.rdbuf(), "anitool: note: ");
        std::cerr.rdbuf(&*quietErr);
        // The listing is the result of info and check, so their standard output is kept. For the
        // others it says what was done, and an empty DROP swallows all of it.
        if (!*info && !*check) {
            quietOut.emplace(std::cout.rdbuf(), "");
            std::cout.rdbuf(&*quietOut);
        }
    }
    // Returns the exit code: 2 for a call that makes no sense, 1 for a refusal or a failure, else
    // the command's own. It captures by reference and changes `file`, `files` and `out`, so code
    // that runs after it sees the new values.
    const auto run = [&]() -> int {
        // info reads its files one after the other; the first is the one --json reports on.
        if (*info) {
            if (bJson && infoFiles.size() > 1) {
                std::cerr << "anitool info: --json takes one file (check --json reports on many) "
                             "(anitool help info)\n";
                return 2;
            }
            // The first name goes into `file`, so that the handling of "-" below is the same as
            // for commands with one FILE.
            file = infoFiles.front();
            files.assign(infoFiles.begin() + 1, infoFiles.end());
        }
        // Several files to extract: every page of each, into a folder of its own.
        if (*extract) {
            // Several files would overwrite one PNG without --all, and their page lists don't fit
            // into one report, which names a single file.
            if (extractFiles.size() > 1 && (!bAll || bJson)) {
                std::cerr << "anitool extract: several files take --all (each file's pages go "
                             "into a folder of its name) and no --json (anitool help extract)\n";
                return 2;
            }
            file = extractFiles.front();
            files.assign(extractFiles.begin() + 1, extractFiles.end());
        }
        // `-` in: standard input, once, read as a file. `-` out: the file's bytes are standard
        // output, and what the command prints goes to standard error instead.
        const bool bFileIn = IsStandardStream(file);
        // Counts `file` and the list together, so "info - -" is refused before anything is read.
        // The names of repair aren't in either; it refuses "-" in its own branch.
        const size_t nStandardInputs =
            size_t(bFileIn) + size_t(std::count(files.begin(), files.end(), std::string("-")));
        if (nStandardInputs > 1) {
            std::cerr << "anitool: -: standard input can be read once only\n";
            return 2;
        }
        if (bFileIn && (*append || *insert || *replace || *remove || *set)) {
            const std::string name = app.get_subcommands().front()->get_name();
            std::cerr << "anitool " << name << ": - cannot be edited: an edit changes a file in "
                      << "place; name the file (anitool help " << name << ")\n";
            return 2;
        }
        // create is left out here and gets the "-" in its list as it was given.
        if (nStandardInputs == 1 && !*create) {
            std::string standardInput, error;
            if (!StandardInputAsFile(standardInput, error)) {
                std::cerr << "anitool: " << error << "\n";
                return 1;
            }
            // From here on the commands work with an ordinary file name and needn't know about
            // streams. `files` is changed in place, so the order of the names stays.
            if (bFileIn) file = standardInput;
            std::replace(files.begin(), files.end(), std::string("-"), standardInput);
        }
        if (IsStandardStream(out)) {
            if (*preview && previewOptions.format.empty()) {
                std::cerr << "anitool preview: -o - needs --format webp, gif, html or png "
                             "(anitool help preview)\n";
                return 2;
            }
            // Refused before the command starts, since a folder of files can't go down one stream.
            if ((*extract && bAll) || *theme) {
                std::cerr << "anitool " << app.get_subcommands().front()->get_name()
                          << ": -o - is for one file; this command writes a folder of files "
                             "(anitool help "
                          << app.get_subcommands().front()->get_name() << ")\n";
                return 2;
            }
            // Anything printed from here on would otherwise land between the file's bytes. With
            // JSON, RunAsJson has already taken both streams, so nothing needs to be moved.
            if (!bWantJson) std::cout.rdbuf(std::cerr.rdbuf());
        }
        // Messages and reports name standard input `-`, not the name its copy is opened by.
        std::optional<StandardInputNamed> standardInputNamed;
        // An optional, so that the object exists only in this case and lasts until the run is
        // over.
        if (nStandardInputs == 1 && !*create) standardInputNamed.emplace();
        // create has no FILE to name, so its output stands in the message.
        if (AnySet(timing.delays)) NoteTiming(*create ? out : file, "--delay", timing.uDelayMs);
        // Given in jiffies a time can't be rounded, so 0 is the one thing to warn of.
        if (AnySet(timing.jiffies) && timing.uJiffies == 0) {
            Warn("zero-time", false, file + ": --jiffies 0: players skip a step of 0");
        }
        if (timing.pDefaultDelay != nullptr && *timing.pDefaultDelay) {
            NoteTiming(file, "--default-delay", timing.uDefaultDelayMs);
        }
        if (*info) {
            // A .cur or .ico file is a still cursor of one page.
            const auto infoOf = [&](const std::string& path) {
                return IsIconFile(path) ? RunIconInfo(path, nPage, bJson)
                                        : RunInfo(path, nPage, bJson);
            };
            int nExit = infoOf(file);
            for (const std::string& next : files) {
                std::cout << "\n";
                // The worst exit code wins, and a file that fails doesn't keep the next ones from
                // being shown.
                nExit = std::max(nExit, infoOf(next));
            }
            return nExit;
        }
        if (*extract) {
            const PngSize size = bSmallest ? PngSize::Smallest : PngSize::Fast;
            if (bAll && !files.empty()) {
                // Each file into DIR/NAME, NAME its file name without .ani; two of one name
                // would write into one folder.
                std::vector<std::string> all{file};
                all.insert(all.end(), files.begin(), files.end());
                std::vector<std::string> names;
                for (const std::string& path : all) {
                    names.push_back(std::filesystem::path(path).stem().string());
                    // The name has just been added, so a count above 1 means that an earlier file
                    // had it: a/wait.ani and b/wait.ani both give "wait". The whole list is
                    // checked before the first file is extracted, so a refusal leaves nothing half
                    // done.
                    if (std::count(names.begin(), names.end(), names.back()) > 1) {
                        std::cerr << "anitool extract: two files named " << names.back()
                                  << " would share one folder; extract them one by one\n";
                        return 2;
                    }
                }
                int nExit = 0;
                for (size_t i = 0; i < all.size(); ++i) {
                    const std::string folder = (std::filesystem::path(out) / names[i]).string();
                    // A failing file doesn't stop the others, and the highest code is returned.
                    // JSON is off here, as it was refused above for several files.
                    nExit =
                        std::max(nExit, RunExtractAll(all[i], folder, false, size, bForce, pick));
                }
                return nExit;
            }
            if (bAll) return RunExtractAll(file, out, bJson, size, bForce, pick);
            // Only the single PNG is checked here; with --all the force flag is handed on to
            // RunExtractAll.
            if (!OutputAllowed(out, FileKind::Png, bForce, {file})) return 1;
            if (IsIconFile(file)) {
                if (pick.Any()) {
                    std::cerr << "anitool extract: --size and --image are for ANI files\n";
                    return 2;
                }
                return RunIconExtract(file, nPage, out, bJson);
            }
            return RunExtractPage(file, nPage, out, bJson, size, pick);
        }
        if (*check) {
            checkOptions.bQuiet = bQuiet;
            return RunCheck(files, checkOptions);
        }
        if (*create) {
            CreateOptions createOptions;
            createOptions.page = PageOptionsOf(nBits, timing);
            // ParseSizes has reported the error already, so only the code is left to return.
            if (!createSizes.empty() && !ParseSizes(createSizes, createOptions.sizes)) return 2;
            if (!createFrom.empty()) {
                // `create --from M OUT.ani` without -o: the only name must be the output, because
                // the pictures come from the manifest. The list is emptied so that the next test
                // doesn't take it for a picture.
                if (out.empty() && files.size() == 1) {
                    out = files.front();
                    files.clear();
                }
                if (out.empty() || !files.empty()) {
                    std::cerr << "anitool create: --from takes its pictures from the manifest: "
                                 "name only the ANI file to write (-o OUT.ani; anitool help "
                                 "create)\n";
                    return 2;
                }
                if (!OutputAllowed(out, FileKind::Ani, bForce, {createFrom})) return 1;
                if (IsStandardStream(out)) {
                    // The callback gets the name to write to, while `out` stays "-" and is passed
                    // along beside it.
                    return MakeForStandardOutput([&](const std::string& writeTo) {
                        return RunCreateFrom(out, createFrom, createOptions, writeTo);
                    });
                }
                return RunCreateFrom(out, createFrom, createOptions);
            }
            if (files.empty()) {
                std::cerr << "anitool create: name the PNG files of the pages, or --from "
                             "MANIFEST (anitool help create)\n";
                return 2;
            }
            // The first name is the output only without -o, as scripts of the older form give it.
            if (out.empty()) {
                // Without -o at least two names are needed, one for the output and one picture.
                // With a single name it isn't clear which of them is missing.
                if (files.size() < 2) {
                    std::cerr << "anitool: create: name the ANI file to write with -o OUT.ani\n";
                    return 2;
                }
                out = files.front();
                files.erase(files.begin());
            }
            std::vector<std::vector<std::string>> groups;
            if (!GroupPages(files, groups)) {
                std::cerr << "anitool create: a / stands between the PNGs of two pages, not at "
                             "an end nor twice (anitool help create)\n";
                return 2;
            }
            // The names without the separators, so that OutputAllowed can see whether the output
            // is one of the pictures.
            std::vector<std::string> named;
            for (const auto& group : groups) named.insert(named.end(), group.begin(), group.end());
            if (!OutputAllowed(out, FileKind::Ani, bForce, named)) return 1;
            // Without a /, each PNG (a folder's each) is a page; with one, each group is a page.
            std::vector<std::vector<std::string>> pages;
            for (const auto& group : groups) {
                const std::vector<std::string> pngs = ExpandFolders(group, ".png");
                if (pngs.empty()) {
                    std::cerr << "anitool: no PNG files in " << group.front() << "\n";
                    return 1;
                }
                // "a.png b.png" makes two pages of one picture each. "a32.png a48.png / b32.png
                // b48.png" makes two groups, and so two pages of two sizes. A folder has been
                // expanded by now, so its PNGs are split up, or kept together, by the same rule.
                if (groups.size() == 1 &&
                    std::find(files.begin(), files.end(), "/") == files.end()) {
                    for (const std::string& path : pngs) pages.push_back({path});
                } else {
                    pages.push_back(pngs);
                }
            }
            if (IsStandardStream(out)) {
                return MakeForStandardOutput([&](const std::string& writeTo) {
                    return RunCreate(out, pages, createOptions, writeTo);
                });
            }
            return RunCreate(out, pages, createOptions);
        }
        if (*append) return RunAppend(file, png, PageOptionsOf(nBits, timing));
        if (*insert) return RunInsert(file, png, nPage, PageOptionsOf(nBits, timing));
        if (*replace) return RunReplace(file, png, nPage, PageOptionsOf(nBits, timing));
        if (*remove) return RunDelete(file, nPage);
        if (*set) {
            SetOptions options;
            // Left empty without --page, which means every page. nPage would say 1 in that case,
            // so it can't be used to decide.
            if (*setPage) options.page = nPage;
            options.jiffies = timing.Jiffies();
            options.hotspot = timing.Hotspot();
            if (*setStep) {
                // --step only chooses which steps get a time, so without a time there would be
                // nothing to do.
                if (!options.jiffies) {
                    std::cerr << "anitool set: --step changes display times: give --delay MS or "
                                 "--jiffies N (anitool help set)\n";
                    return 2;
                }
                std::vector<int32_t> steps;
                // The result isn't looked at, because the option's check has already accepted this
                // text with the same parser.
                ParseSequence(stepText, steps);
                options.steps = steps;
            }
            int32_t nTotalPages = 0;
            std::string error;
            // A file the map refuses is told by its finding, as every edit tells it.
            if ((*timing.pSequence || bPingPong) && !CountPages(file, nTotalPages, error)) {
                // ReportRefusal says whether it printed a finding of its own; if not, the plain
                // error from the count is shown, so that the failure is told once.
                if (!ReportRefusal(file)) std::cerr << "anitool: " << error << "\n";
                return 1;
            }
            if (*timing.pSequence || bPingPong) {
                std::vector<int32_t> sequence;
                if (*timing.pSequence) {
                    ParseSequence(timing.sequenceText, sequence);
                } else {
                    // --ping-pong alone starts from the pages in file order; with --sequence it
                    // extends the list that was given.
                    for (int32_t n = 1; n <= nTotalPages; ++n) sequence.push_back(n);
                }
                // Back without repeating the ends, so that the loop's turn shows each page once.
                if (bPingPong && sequence.size() > 2) {
                    sequence.insert(sequence.end(), sequence.rbegin() + 1, sequence.rend() - 1);
                }
                // Playing back adds all but the two ends, so n steps become 2n - 2. A list within
                // the limit can therefore pass it here: 1048576 steps would be 2097150.
                if (sequence.size() > kMaxSequence) {
                    std::cerr << "anitool set: --ping-pong: more than " << kMaxSequence
                              << " steps\n";
                    return 2;
                }
                // A page no step shows stays in the file, never seen: told, not refused.
                std::vector<bool> shown(size_t(std::max(nTotalPages, 0)) + 1, false);
                for (const int32_t n : sequence) {
                    // Entry 0 of the list stays unused, so that page numbers can be the index.
                    // Numbers that the file has no page for, which the parser lets through, are
                    // passed over here to stay within the list.
                    if (n >= 1 && n <= nTotalPages) shown[size_t(n)] = true;
                }
                std::vector<int32_t> unshown;
                for (int32_t n = 1; n <= nTotalPages; ++n) {
                    if (!shown[size_t(n)]) unshown.push_back(n);
                }
                if (!unshown.empty()) {
                    // Told only of a file the edit will take.
                    if (ReportRefusal(file)) return 1;
                    // Builds the numbers with commas, such as "2,5", for a single warning about
                    // all unshown pages.
                    std::string list;
                    for (const int32_t n : unshown)
                        list += (list.empty() ? "" : ",") + std::to_string(n);
                    Warn("unshown-pages", true,
                         file + ": no step shows " + (unshown.size() == 1 ? "page " : "pages ") +
                             list);
                }
                // Set only when a new order was asked for; otherwise it stays empty, which is how
                // the record shows that no sequence was given.
                options.sequence = sequence;
            }
            if (*timing.pDefaultDelay) options.defaultJiffies = MsToJiffies(timing.uDefaultDelayMs);
            return RunSet(file, options);
        }
        if (*repair) {
            // Checked here because repair's names aren't in `file` or `files`, where the general
            // tests for "-" look.
            if (std::count(repairFiles.begin(), repairFiles.end(), std::string("-")) != 0) {
                std::cerr << "anitool repair: - cannot be repaired: a repair rewrites a file in "
                             "place; name the file (anitool help repair)\n";
                return 2;
            }
            return RunRepair(repairFiles, bRepairDryRun);
        }
        if (*preview) {
            // The kind follows the extension; a name of no known kind is refused by the command.
            const std::optional<FileKind> kind =
                PreviewKind(out, previewOptions.bSheet, previewOptions.format);
            // Without a known kind there is nothing to compare an existing file with, so the check
            // is skipped.
            if (kind && !OutputAllowed(out, *kind, bForce, {file})) return 1;
            return RunPreview(file, out, previewOptions);
        }
        if (*toXcursor) {
            if (!OutputAllowed(out, FileKind::Xcursor, bForce, {file})) return 1;
            return RunToXcursor(file, out, bXcursorFirstImage, bXcursorShadow);
        }
        if (*fromXcursor) {
            if (!OutputAllowed(out, FileKind::Ani, bForce, {file})) return 1;
            if (IsStandardStream(out)) {
                return MakeForStandardOutput([&](const std::string& writeTo) {
                    return RunFromXcursor(file, out, nXcursorSize, writeTo);
                });
            }
            return RunFromXcursor(file, out, nXcursorSize);
        }
        if (*theme) {
            // Copied here and not bound in the table, since --verbose is an option of the whole
            // tool.
            themeOptions.bVerbose = bVerbose;
            if (bToWindows) {
                // Both are of the way to X: a Windows folder has every size, and draws shadows.
                if (themeOptions.bFirstImage || themeOptions.bShadow) {
                    std::cerr << "anitool theme: --to-windows keeps every size and takes no "
                              << (themeOptions.bShadow ? "--shadow" : "--first-image")
                              << " (anitool help theme)\n";
                    return 2;
                }
                return RunThemeToWindows(windowsDir, out, themeOptions);
            }
            return RunTheme(windowsDir, out, themeOptions);
        }
        if (*demoFrames) return RunDemoFrames(demoDir);
        // Every command in the table has a branch above or has returned earlier. A command added
        // without a branch would end here with the code for a usage error and no message.
        return 2;
    };
    if (!bWantJson) return run();
    // The record for the report is filled before the run, because the run changes some of the
    // names it is made from. Thus a "-" is still "-" in the report, not the file it was read into.
    const CLI::App* command = app.get_subcommands().front();
    JsonRun how;
    how.command = command->get_name();
    how.bInfo = info->parsed();
    how.bStandardOut = IsStandardStream(out);
    if (*create) {
        // Without -o the first name is the output; the run will take it from the list later, so it
        // is looked up here in the same way.
        how.file = out.empty() && !files.empty() ? files.front() : out;
    } else if (*theme) {
        how.file = windowsDir;
        if (bToWindows) {
            // Called after the run, when RunThemeToWindows has had the list to fill. The key is
            // added for this direction only.
            how.extra = [&](nlohmann::ordered_json& object) { object["unmapped"] = themeUnmapped; };
        }
    } else if (*repair) {
        how.file = repairFiles.empty() ? std::string() : repairFiles.front();
    } else if (*info || *extract) {
        // Their file is taken from their list when they run.
        const std::vector<std::string>& named = *info ? infoFiles : extractFiles;
        how.file = named.empty() ? std::string() : named.front();
    } else if (!*check) {
        // check names many files and lists them in its payload, so its `file` stays null.
        how.file = file;
    }
    // A repair replaces the files it rewrites (a new inode) and leaves the others as they are.
    std::vector<std::pair<dev_t, ino_t>> repairBefore;
    for (const std::string& path : repairFiles) {
        struct stat st {};
        // One entry per name, in the order of repairFiles, since the two lists are compared by
        // index later. A file that can't be read gets the pair 0, 0. The list is empty for other
        // commands, and the loop does nothing.
        repairBefore.emplace_back(stat(path.c_str(), &st) == 0 ? st.st_dev : 0,
                                  stat(path.c_str(), &st) == 0 ? st.st_ino : 0);
    }
    // Runs after the command, with references to `file` and `out`, so it sees an output name that
    // create took from its list during the run.
    how.written = [&](int nExit, const nlohmann::ordered_json& payload) {
        std::vector<std::string> written;
        if (*repair) {
            for (size_t i = 0; i < repairFiles.size(); ++i) {
                struct stat st {};
                // A pair that differs from the one before means that the file was replaced. This
                // holds whatever the exit code is, so when one of several files fails, those that
                // were rewritten are still listed. With --dry-run nothing is replaced and the list
                // is empty.
                if (stat(repairFiles[i].c_str(), &st) == 0 &&
                    std::make_pair(st.st_dev, st.st_ino) != repairBefore[i]) {
                    written.push_back(repairFiles[i]);
                }
            }
            return written;
        }
        if (*extract && bAll) {
            // The pages come from extract's own output, so those written before a failure are
            // listed too, while the manifest is added after a success only.
            for (const auto& page : payload.value("pages", nlohmann::ordered_json::array())) {
                if (page.contains("file")) written.push_back(page.value("file", ""));
            }
            const std::string manifest = (std::filesystem::path(out) / kManifestName).string();
            if (nExit == 0) written.push_back(manifest);
            return written;
        }
        // For the remaining commands a failure reports no written file, and check writes none.
        if (nExit != 0 || *check) return written;
        // These edit FILE in place and have no -o, so the input is what was written. For the
        // others it is the output, unless that was a stream; info has neither and gets an empty
        // list.
        if (*append || *insert || *replace || *remove || *set) {
            written.push_back(file);
        } else if (!out.empty() && !IsStandardStream(out)) {
            written.push_back(out);
        }
        return written;
    };
    return RunAsJson(how, run);
}
