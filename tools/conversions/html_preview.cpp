// The web page of `anitool preview FILE -o OUT.html`.
//
// The page is written as plain HTML (title, step table, pages, test area) that reads without a
// script; a script then plays the animation from the step table's own data attributes and
// reports what it plays in #report, so that a test can read it from the browser's DOM.
#include "tools/conversions/html_preview.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/conversions/base64.h"
#include "tools/conversions/cur_file.h"
#include "tools/images/png_io.h"

namespace anitool {

namespace {

// Browsers ignore a CSS cursor larger than this on either side and show the fallback.
constexpr int32_t kMaxBrowserCursor = 128;
// Small cursors are drawn enlarged, each pixel as a square, up to about this size.
constexpr int32_t kShownSide = 128;
constexpr int32_t kMaxScale = 8;
// The text held before it is written: a table of a million steps is not held whole.
constexpr size_t kFlushBytes = size_t{1} << 20;

std::string Escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

std::string Num(int64_t n) {
    return std::to_string(n);
}

// What the page holds of one page of the cursor besides its picture, which is written into the
// page as it is encoded (see WritePicture).
struct PageData {
    std::string cursor;  ///< data URI of the .cur file, empty when the codec refused the page
    std::string failure;
};

bool FitsBrowserCursor(const AnimationPage& page) {
    return page.image.width <= kMaxBrowserCursor && page.image.height <= kMaxBrowserCursor;
}

PageData MakePageData(const AnimationPage& page) {
    PageData data;
    if (page.image.width <= 0 || page.image.height <= 0) {
        data.failure = "cannot encode a PNG: the image is empty";
    }
    // A cursor no browser would show is left out: at 256 x 256 and 32 bits it would be most of
    // the page's size.
    if (!FitsBrowserCursor(page)) return data;
    std::vector<uint8_t> bytes;
    std::string error;
    if (EncodeCurFile(page, bytes, error)) {
        data.cursor = "data:image/x-icon;base64," + Base64(bytes);
    } else if (data.failure.empty()) {
        data.failure = error;
    }
    return data;
}

// A FILE whose bytes go to another as Base64 text, so that a large page's PNG file is never
// held, neither as bytes nor as text.
struct Base64Sink {
    FILE* pOut;
    std::vector<uint8_t> pending;  ///< fewer than 3 bytes between writes
    bool bFailed = false;
    void Put(const std::string& text) {
        bFailed = bFailed || std::fwrite(text.data(), 1, text.size(), pOut) != text.size();
    }
};

ssize_t Base64Write(void* pCookie, const char* pData, size_t uSize) {
    auto* pSink = static_cast<Base64Sink*>(pCookie);
    pSink->pending.insert(pSink->pending.end(), pData, pData + uSize);
    const size_t uWhole = pSink->pending.size() / 3 * 3;
    pSink->Put(Base64(
        std::vector<uint8_t>(pSink->pending.begin(), pSink->pending.begin() + long(uWhole))));
    pSink->pending.erase(pSink->pending.begin(), pSink->pending.begin() + long(uWhole));
    return pSink->bFailed ? -1 : ssize_t(uSize);
}

int Base64Close(void* pCookie) {
    auto* pSink = static_cast<Base64Sink*>(pCookie);
    pSink->Put(Base64(pSink->pending));
    return pSink->bFailed ? -1 : 0;
}

// The page's picture as the text of a PNG data URI (nothing when it cannot be encoded: the page
// says why beside it). False with error set when writing fails.
bool WritePicture(FILE* pFile, const AnimationPage& page, std::string& error) {
    if (page.image.width <= 0 || page.image.height <= 0) return true;
    static const char kPrefix[] = "data:image/png;base64,";
    if (std::fwrite(kPrefix, 1, sizeof kPrefix - 1, pFile) != sizeof kPrefix - 1) {
        error = std::string("cannot write the page: ") + std::strerror(errno);
        return false;
    }
    Base64Sink sink{pFile, {}, false};
    FILE* pText =
        fopencookie(&sink, "w", cookie_io_functions_t{nullptr, Base64Write, nullptr, Base64Close});
    if (pText == nullptr) {
        error = "out of memory writing the page";
        return false;
    }
    const bool bEncoded = EncodePngTo(pText, page.image, error);
    const bool bClosed = std::fclose(pText) == 0;
    if (bEncoded && !bClosed) error = std::string("cannot write the page: ") + std::strerror(errno);
    return bEncoded && bClosed;
}

const char kStyle[] = R"(<style>
body { font-family: sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { margin-bottom: 0.2em; }
.meta { color: #555; margin-top: 0; }
section { margin: 1.5em 0; }
.checker { background: repeating-conic-gradient(#d0d0d0 0 25%, #f4f4f4 0 50%) 0 0 / 16px 16px; }
.stage { display: inline-flex; align-items: center; justify-content: center; padding: 8px; }
img { image-rendering: pixelated; }
#test-area { width: 480px; height: 200px; border: 2px dashed #888; display: flex;
  align-items: center; justify-content: center; text-align: center; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 2px 10px; text-align: right; }
tr.now { background: #ffe9a8; }
tr.skipped { color: #999; }
#pages { display: flex; flex-wrap: wrap; gap: 16px; }
figure { margin: 0; }
.frame { position: relative; display: inline-block; line-height: 0; }
.hotspot { position: absolute; box-sizing: border-box; border: 1px solid #0a0;
  box-shadow: 0 0 0 1px #fff; }
.note { color: #8a4b00; }
#report { white-space: pre-wrap; word-break: break-all; }
</style>
)";

// Plays the steps from the table's data attributes, each for its own time (steps of 0 ms are
// skipped, as players do), and sets the test area's cursor to the step's page with its hotspot.
// #report gets the table's figures and the steps shown in the first loop with the time each was
// actually on screen.
const char kScript[] = R"(<script>
"use strict";
(function () {
  const rows = Array.from(document.querySelectorAll("#steps tbody tr"));
  const steps = rows.map(function (row) {
    return { page: Number(row.dataset.page), ms: Number(row.dataset.ms),
             jiffies: Number(row.dataset.jiffies) };
  });
  const pages = Array.from(document.querySelectorAll("#pages figure"));
  const player = document.getElementById("player");
  const area = document.getElementById("test-area");
  const now = document.getElementById("now");
  const report = document.getElementById("report");
  // The first loop shows every step that has a time (a still cursor: its first step).
  const shown = steps.filter(function (s) { return s.jiffies > 0; }).length;
  const firstLoop = Math.max(shown, 1);
  const played = [];
  const shownMs = [];
  let shownAt = null;

  function writeReport() {
    report.textContent = JSON.stringify({
      steps: steps.length,
      times: steps.map(function (s) { return s.ms; }),
      jiffies: steps.map(function (s) { return s.jiffies; }),
      stepPages: steps.map(function (s) { return s.page; }),
      pages: pages.length,
      played: played,
      shownMs: shownMs
    });
  }

  function show(index) {
    const step = steps[index];
    const figure = pages[step.page];
    const picture = figure.querySelector("img");
    player.src = picture.src;
    player.width = picture.width;
    player.height = picture.height;
    area.style.cursor = figure.dataset.cursor
      ? "url(" + figure.dataset.cursor + ") " + figure.dataset.hotspotX + " " +
        figure.dataset.hotspotY + ", auto"
      : "auto";
    rows.forEach(function (row, k) { row.classList.toggle("now", k === index); });
    now.textContent = "Step " + (index + 1) + " of " + steps.length + ": page " +
      (step.page + 1) + ", " + step.ms + " ms";
    const at = performance.now();
    if (shownAt !== null && shownMs.length < played.length) shownMs.push(Math.round(at - shownAt));
    if (played.length < firstLoop) played.push(index);
    shownAt = at;
    writeReport();
    return at;
  }

  writeReport();
  if (steps.length === 0) return;
  if (shown === 0) {
    // Every step has no time: a still cursor; its first step is the picture.
    show(0);
    return;
  }
  // Each step is due at the sum of the times before it, so that timer lateness does not add up;
  // the sum is of jiffies (1000 / 60 ms each), not of the table's rounded milliseconds.
  let index = 0;
  let due = null;
  function next() {
    while (steps[index].jiffies === 0) index = (index + 1) % steps.length;
    const at = show(index);
    due = (due === null ? at : due) + steps[index].jiffies * 1000 / 60;
    index = (index + 1) % steps.length;
    setTimeout(next, Math.max(0, due - performance.now()));
  }
  next();
})();
</script>
)";

}  // namespace

bool WriteHtmlPreview(FILE* pFile, const CursorAnimation& animation, const std::string& name,
                      std::string& error) {
    int32_t nMaxSide = 1;
    bool bTooLargeForBrowsers = false;
    for (const AnimationPage& page : animation.pages) {
        nMaxSide = std::max({nMaxSide, page.image.width, page.image.height});
        bTooLargeForBrowsers = bTooLargeForBrowsers || !FitsBrowserCursor(page);
    }
    const int32_t nScale = std::clamp(kShownSide / nMaxSide, 1, kMaxScale);

    uint64_t uLoopMs = 0;
    for (const AnimationStep& step : animation.steps) uLoopMs += StepMs(step);

    const std::string heading = animation.title.empty() ? name : animation.title;
    std::string html;
    bool bFailed = false;
    // What is made so far goes to the file.
    const auto flush = [&]() {
        bFailed = bFailed || std::fwrite(html.data(), 1, html.size(), pFile) != html.size();
        html.clear();
    };
    std::string failure;
    // A page's picture goes straight to the file, after the text before it.
    const auto picture = [&](const AnimationPage& page) {
        flush();
        bFailed = bFailed || !WritePicture(pFile, page, failure);
    };
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    // Nothing on the page may reach the network: pictures are data URIs, style and script are
    // inline.
    html +=
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src "
        "data:; style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
    html += "<title>" + Escaped(heading) + " - anitool preview</title>\n";
    html += kStyle;
    html += "</head>\n<body>\n";
    html += "<h1>" + Escaped(heading) + "</h1>\n";
    html += "<p class=\"meta\">File: <span id=\"file-name\">" + Escaped(name) + "</span>";
    if (!animation.author.empty()) {
        html += " &middot; Author: <span id=\"author\">" + Escaped(animation.author) + "</span>";
    }
    html += " &middot; " + Num(int64_t(animation.pages.size())) + " pages, " +
            Num(int64_t(animation.steps.size())) + " steps, one loop " + Num(int64_t(uLoopMs)) +
            " ms</p>\n";

    // The player starts on the first step's page, so that the page shows it without a script.
    const AnimationStep first = animation.steps.empty() ? AnimationStep{} : animation.steps[0];
    const size_t uFirstPage = size_t(first.nPage);
    const PageData firstData = uFirstPage < animation.pages.size()
                                   ? MakePageData(animation.pages[uFirstPage])
                                   : PageData{};
    html += "<section>\n<h2>Playing</h2>\n<div class=\"stage checker\" style=\"min-width:" +
            Num(nMaxSide * nScale) + "px;min-height:" + Num(nMaxSide * nScale) + "px\">";
    if (uFirstPage < animation.pages.size()) {
        const AnimationPage& page = animation.pages[uFirstPage];
        html += "<img id=\"player\" alt=\"the animation\" src=\"";
        picture(page);
        html += "\" width=\"" + Num(page.image.width * nScale) + "\" height=\"" +
                Num(page.image.height * nScale) + "\">";
    }
    html += "</div>\n<p id=\"now\">Step 1 of " + Num(int64_t(animation.steps.size())) + "</p>\n";
    html += "</section>\n";

    html += "<section>\n<h2>The cursor itself</h2>\n";
    std::string firstCursor = "auto";
    if (uFirstPage < animation.pages.size() && !firstData.cursor.empty()) {
        const AnimationPage& page = animation.pages[uFirstPage];
        firstCursor = "url(" + firstData.cursor + ") " + Num(page.nHotspotX) + " " +
                      Num(page.nHotspotY) + ", auto";
    }
    html += "<div id=\"test-area\" class=\"checker\" style=\"cursor: " + firstCursor +
            "\">Move the pointer here: it becomes the cursor, each step in turn, with its "
            "hotspot.</div>\n";
    if (bTooLargeForBrowsers) {
        html +=
            "<p class=\"note\" id=\"too-large\">Browsers ignore cursors larger than " +
            Num(kMaxBrowserCursor) + " &times; " + Num(kMaxBrowserCursor) +
            " pixels: pages larger than that show the ordinary pointer here (this cursor's largest "
            "side is " +
            Num(nMaxSide) + " pixels).</p>\n";
    }
    html += "</section>\n";

    html +=
        "<section>\n<h2>Steps</h2>\n<table id=\"steps\">\n<thead><tr><th>Step</th>"
        "<th>Page</th><th>ms</th><th>jiffies</th></tr></thead>\n<tbody>\n";
    for (size_t i = 0; i < animation.steps.size(); ++i) {
        if (html.size() >= kFlushBytes) flush();
        const AnimationStep& step = animation.steps[i];
        const uint32_t uMs = StepMs(step);
        html +=
            "<tr data-page=\"" + Num(step.nPage) + "\" data-ms=\"" + Num(uMs) +
            "\" data-jiffies=\"" + Num(step.uJiffies) + "\"" +
            (step.uJiffies == 0 ? " class=\"skipped\" title=\"0 jiffies: players skip it\"" : "") +
            "><td>" + Num(int64_t(i) + 1) + "</td><td>" + Num(int64_t(step.nPage) + 1) +
            "</td><td>" + Num(uMs) + "</td><td>" + Num(step.uJiffies) + "</td></tr>\n";
    }
    html += "</tbody>\n</table>\n</section>\n";

    html += "<section>\n<h2>Pages</h2>\n<div id=\"pages\">\n";
    for (size_t i = 0; i < animation.pages.size(); ++i) {
        const AnimationPage& page = animation.pages[i];
        const PageData data = MakePageData(page);
        html += "<figure data-cursor=\"" + data.cursor + "\" data-hotspot-x=\"" +
                Num(page.nHotspotX) + "\" data-hotspot-y=\"" + Num(page.nHotspotY) + "\">";
        html += "<div class=\"frame checker\"><img alt=\"page " + Num(int64_t(i) + 1) + "\" src=\"";
        picture(page);
        html += "\" width=\"" + Num(page.image.width * nScale) + "\" height=\"" +
                Num(page.image.height * nScale) + "\">";
        html += "<span class=\"hotspot\" style=\"left:" + Num(page.nHotspotX * nScale) +
                "px;top:" + Num(page.nHotspotY * nScale) + "px;width:" + Num(nScale) +
                "px;height:" + Num(nScale) + "px\"></span></div>\n";
        html += "<figcaption>Page " + Num(int64_t(i) + 1) + ": " + Num(page.image.width) +
                " &times; " + Num(page.image.height) + ", hotspot " + Num(page.nHotspotX) + ", " +
                Num(page.nHotspotY);
        if (!data.failure.empty()) {
            html += "<br><span class=\"note\">" + Escaped(data.failure) + "</span>";
        }
        html += "</figcaption></figure>\n";
    }
    html += "</div>\n</section>\n";

    html += "<section>\n<h2>What this page plays</h2>\n<pre id=\"report\"></pre>\n</section>\n";
    html += kScript;
    html += "</body>\n</html>\n";
    flush();
    if (bFailed) {
        error = !failure.empty() ? failure
                                 : std::string("cannot write the page: ") + std::strerror(errno);
    }
    return !bFailed;
}

}  // namespace anitool
