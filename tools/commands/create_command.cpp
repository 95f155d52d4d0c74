// `anitool create`: every picture is checked first by its header (it is a PNG, its size fits,
// its hotspot lies inside), then decoded once, when its page is written, so that memory holds one
// page and the tables, not every picture of the animation; a picture that fails then leaves
// nothing written, as the new file replaces OUT only once whole.
#include "tools/commands/create_command.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>

#include "codec/result_codes.h"
#include "host/edit_session.h"
#include "tools/commands/cursor_manifest.h"
#include "tools/cursors/ani_structure.h"
#include "tools/cursors/animation_writer.h"
#include "tools/cursors/codec_options.h"
#include "tools/cursors/cursor_animation.h"
#include "tools/cursors/edit_reporting.h"
#include "tools/cursors/messages.h"
#include "tools/cursors/page_save.h"
#include "tools/files/file_access.h"
#include "tools/files/progress_line.h"
#include "tools/images/resampler.h"

namespace anitool {

using namespace Nimbrel::Kernel;
using namespace Nimbrel::Kernel::Codecs;

namespace {

// One picture of a page as checked: where it is, the depth it is saved at, its size and hotspot.
struct Source {
    std::string path;
    int32_t nIconImage = -1;  ///< a .cur or .ico file's image (0: its first); -1: a PNG
    int32_t nBits = 0;        ///< asked for (0: the tool chooses); the chosen one once written
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    bool bHotspot = false;  ///< a hotspot of its own (else the first picture's, scaled)
    int32_t nHotspotX = 0;
    int32_t nHotspotY = 0;
};

struct PlannedPage {
    std::vector<Source> sources;
    uint32_t uJiffies = 0;
};

struct CreatePlan {
    std::vector<PlannedPage> pages;
    std::vector<std::pair<int32_t, uint32_t>> steps;  ///< page from 0; empty: pages in order
    std::optional<uint32_t> dispRate;
    std::string title;
    std::string author;
};

// A cursor or icon file's images (every size), reported and false when it cannot be read.
bool LoadIconImages(const std::string& path, CursorAnimation& icon) {
    std::string error;
    if (!LoadIconFile(path, icon, error, AnimationSizes::Every) || icon.pages.empty()) {
        std::cerr << "anitool: " << error << "\n";
        return false;
    }
    return true;
}

// Image k of a cursor or icon file's first page (0: the page's own).
AnimationPage& IconImage(CursorAnimation& icon, size_t k) {
    AnimationPage& page = icon.pages.front();
    return k == 0 ? page : page.otherSizes[k - 1];
}

// A picture of a page: a PNG, or one image of a cursor or icon file, its pixels fitted to the
// depth as a PNG's are. Reported and false when it cannot be read.
bool ReadSource(const Source& source, int32_t nBits, Frame& frame, bool bWarn = true) {
    if (source.nIconImage < 0) return ReadFrame(source.path, nBits, frame, bWarn);
    CursorAnimation icon;
    if (!LoadIconImages(source.path, icon)) return false;
    const size_t uImage = size_t(source.nIconImage);
    if (uImage > icon.pages.front().otherSizes.size()) {
        std::cerr << "anitool: " << source.path << ": changed while create read it\n";
        return false;
    }
    frame.path = source.path;
    frame.image = std::move(IconImage(icon, uImage).image);
    FitDepth(frame, nBits, bWarn);
    return true;
}

// A name ending in .png is taken for a PNG without opening it: a create of thousands of frames
// opens each only to read it. Other names are told apart by their first bytes.
bool NamedPng(const std::string& path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".png";
}

// A .cur or .ico file given as a page: one source per size it holds, each with its size and its
// own hotspot (an icon's is its centre), the first image first. False, reported, when it cannot
// be read or an image is larger than a frame.
bool IconSources(const std::string& path, std::vector<Source>& sources) {
    CursorAnimation icon;
    if (!LoadIconImages(path, icon)) return false;
    for (size_t i = 0; i <= icon.pages.front().otherSizes.size(); ++i) {
        const AnimationPage& image = IconImage(icon, i);
        if (image.image.width > MaxSide() || image.image.height > MaxSide()) {
            const std::string side = std::to_string(MaxSide());
            Fail(path, RESULT_IMAGE_TOO_LARGE,
                 "an image is " + std::to_string(image.image.width) + " x " +
                     std::to_string(image.image.height) + "; frames are at most " + side + " x " +
                     side);
            return false;
        }
        Source source;
        source.path = path;
        source.nIconImage = int32_t(i);
        source.nWidth = image.image.width;
        source.nHeight = image.image.height;
        source.bHotspot = true;
        source.nHotspotX = image.nHotspotX;
        source.nHotspotY = image.nHotspotY;
        sources.push_back(source);
    }
    return true;
}

std::string Depth(int32_t nBits) {
    return std::to_string(nBits) + (nBits == 1 ? " bit" : " bits") + " per pixel";
}

// Reads every PNG's header before anything is written, for its size and hotspot; the pictures
// themselves are decoded once, when their page is written, which also picks their depth. False,
// reported, at the first that fails.
bool CheckSources(CreatePlan& plan, const CreateOptions& options) {
    for (PlannedPage& page : plan.pages) {
        for (Source& source : page.sources) {
            // A cursor file's images were measured as it was read (IconSources).
            if (source.nIconImage < 0) {
                Frame frame;
                if (!ReadFrameSize(source.path, frame)) return false;
                source.nWidth = frame.image.width;
                source.nHeight = frame.image.height;
            }
            if (source.bHotspot &&
                (source.nHotspotX >= source.nWidth || source.nHotspotY >= source.nHeight)) {
                Fail(source.path, RESULT_BAD_HOTSPOT,
                     HotspotOutside(source.nHotspotX, source.nHotspotY, source.nWidth,
                                    source.nHeight));
                return false;
            }
        }
    }
    for (const int32_t nSize : options.sizes) {
        if (nSize < 1 || nSize > MaxSide()) {
            const std::string side = std::to_string(MaxSide());
            std::cerr << "anitool: --sizes " << nSize << ": frames are 1 to " << side << " x "
                      << side << " pixels\n";
            return false;
        }
    }
    return true;
}

// The images of one page as the file gets them, decoded now: the pictures given, or with
// --sizes one per size (a picture of that width as it is, else the largest resampled).
class PageBuilder {
  public:
    PageBuilder(const CreateOptions& options) : options_(options) {}

    // False, reported, when a picture no longer reads as it did when checked.
    // The depth each picture is saved at is set in the page's sources.
    bool Build(PlannedPage& page, WrittenPage& written) {
        frames_.clear();
        spots_.clear();
        std::vector<Frame> given(page.sources.size());
        for (size_t i = 0; i < page.sources.size(); ++i) {
            Source& source = page.sources[i];
            if (!ReadSource(source, source.nBits, given[i])) return false;
            source.nBits = given[i].nBits;
            if (given[i].image.width != source.nWidth || given[i].image.height != source.nHeight) {
                std::cerr << "anitool: " << source.path << ": changed while create read it\n";
                return false;
            }
        }
        const Source& first = page.sources.front();
        const auto spotOf = [&first](const Source& source) {
            if (source.bHotspot) return std::make_pair(source.nHotspotX, source.nHotspotY);
            return std::make_pair(ScalePoint(first.nHotspotX, first.nWidth, source.nWidth),
                                  ScalePoint(first.nHotspotY, first.nHeight, source.nHeight));
        };
        if (options_.sizes.empty()) {
            for (size_t i = 0; i < given.size(); ++i) {
                spots_.push_back(spotOf(page.sources[i]));
                frames_.push_back(std::move(given[i]));
            }
        } else {
            size_t uLargest = 0;
            for (size_t i = 1; i < given.size(); ++i) {
                if (int64_t(page.sources[i].nWidth) * page.sources[i].nHeight >
                    int64_t(page.sources[uLargest].nWidth) * page.sources[uLargest].nHeight) {
                    uLargest = i;
                }
            }
            const Source& large = page.sources[uLargest];
            const std::pair<int32_t, int32_t> largeSpot = spotOf(large);
            for (const int32_t nSize : options_.sizes) {
                const auto same =
                    std::find_if(page.sources.begin(), page.sources.end(),
                                 [nSize](const Source& source) { return source.nWidth == nSize; });
                if (same != page.sources.end()) {
                    const size_t i = size_t(same - page.sources.begin());
                    spots_.push_back(spotOf(*same));
                    frames_.push_back(given[i]);
                    continue;
                }
                // The other side keeps the picture's proportions.
                const int32_t nHeight = std::max<int32_t>(
                    1, int32_t((int64_t(large.nHeight) * nSize + large.nWidth / 2) / large.nWidth));
                Frame frame;
                frame.path = large.path;
                if (!Resample(given[uLargest].image, nSize, std::min(nHeight, MaxSide()),
                              frame.image)) {
                    Fail(large.path, RESULT_NO_MEMORY,
                         "cannot resample it to " + std::to_string(nSize) + " pixels");
                    return false;
                }
                FitDepth(frame, options_.page.nBits, false);
                spots_.emplace_back(
                    ScalePoint(largeSpot.first, large.nWidth, frame.image.width),
                    ScalePoint(largeSpot.second, large.nHeight, frame.image.height));
                frames_.push_back(std::move(frame));
            }
        }
        written = WrittenPage{};
        written.pImage = &frames_.front().image;
        written.save.nBits = frames_.front().nBits;
        written.save.nHotspotX = spots_.front().first;
        written.save.nHotspotY = spots_.front().second;
        for (size_t i = 1; i < frames_.size(); ++i) {
            PageImage more;
            more.pImage = &frames_[i].image;
            more.nBits = frames_[i].nBits;
            more.nHotspotX = spots_[i].first;
            more.nHotspotY = spots_[i].second;
            written.save.more.push_back(more);
        }
        return true;
    }

  private:
    const CreateOptions& options_;
    std::vector<Frame> frames_;
    std::vector<std::pair<int32_t, int32_t>> spots_;
};

// Writes the plan, checked, to OUT through a new file that replaces OUT once whole.
int WritePlan(const std::string& out, CreatePlan& plan, const CreateOptions& options,
              const std::string& writeTo) {
    if (!CheckSources(plan, options)) return 1;
    bool bReported = false;
    const EditReport report =
        CreateFileSafely(writeTo.empty() ? out : writeTo, [&](const char* pszWork) {
            ProgressLine progress("create", plan.pages.size(), "pages");
            PageBuilder builder(options);
            WrittenPage written;
            WrittenSteps steps;
            for (const PlannedPage& page : plan.pages) steps.pageJiffies.push_back(page.uJiffies);
            steps.steps = plan.steps;
            steps.dispRate = plan.dispRate;
            // The INFO list goes before the header, where the canonical layout has it.
            std::vector<uint8_t> info;
            if (!InfoList(plan.title, plan.author, info)) return RESULT_FAILURE;
            return WriteAnimation(
                pszWork, plan.pages.size(),
                [&](size_t k) -> const WrittenPage& {
                    progress.Update(k + 1);
                    // A picture that fails now leaves an empty page, whose save fails.
                    if (!builder.Build(plan.pages[k], written)) {
                        bReported = true;
                        static const RgbaImage none;
                        written = WrittenPage{};
                        written.pImage = &none;
                    }
                    return written;
                },
                steps, &info);
        });
    if (FinishCreate(out, report, [&](int32_t nResult) {
            if (!bReported) FailSave(out, nResult);
        }) != 0) {
        return 1;
    }
    std::string depths;
    size_t uImages = 0;
    for (const PlannedPage& page : plan.pages) {
        uImages += options.sizes.empty() ? page.sources.size() : options.sizes.size();
        for (const Source& source : page.sources) {
            if (depths.find(Depth(source.nBits)) == std::string::npos) {
                depths += (depths.empty() ? "" : ", ") + Depth(source.nBits);
            }
        }
    }
    std::string what = "created (" + depths;
    if (uImages > plan.pages.size()) {
        what += "; " + std::to_string(uImages) + " images in " + std::to_string(plan.pages.size()) +
                " pages";
    }
    const PlannedPage& first = plan.pages.front();
    if (plan.steps.empty()) {
        what += "; " + std::to_string(JiffiesToMs(first.uJiffies)) + " ms per page";
    } else {
        what += "; " + std::to_string(plan.steps.size()) + " steps";
    }
    what += ", hotspot " + std::to_string(first.sources.front().nHotspotX) + "," +
            std::to_string(first.sources.front().nHotspotY) + ")";
    Done(out, what);
    return 0;
}

// The options' hotspot and time over every page.
void ApplyOptions(CreatePlan& plan, const CreateOptions& options) {
    for (PlannedPage& page : plan.pages) {
        if (options.page.jiffies) page.uJiffies = *options.page.jiffies;
        if (options.page.hotspot) {
            for (size_t i = 0; i < page.sources.size(); ++i) {
                page.sources[i].bHotspot = i == 0;
                page.sources[i].nHotspotX = options.page.hotspot->first;
                page.sources[i].nHotspotY = options.page.hotspot->second;
            }
        }
        if (options.page.nBits != 0) {
            for (Source& source : page.sources) source.nBits = options.page.nBits;
        }
    }
    if (options.page.jiffies) {
        for (auto& step : plan.steps) step.second = *options.page.jiffies;
    }
}

std::vector<std::string> AllPaths(const std::vector<std::vector<std::string>>& pages) {
    std::vector<std::string> all;
    for (const auto& page : pages) all.insert(all.end(), page.begin(), page.end());
    return all;
}

}  // namespace

bool GroupPages(const std::vector<std::string>& names,
                std::vector<std::vector<std::string>>& pages) {
    pages.clear();
    if (std::find(names.begin(), names.end(), "/") == names.end()) {
        for (const std::string& name : names) pages.push_back({name});
        return !pages.empty();
    }
    pages.emplace_back();
    for (const std::string& name : names) {
        if (name == "/") {
            if (pages.back().empty()) return false;
            pages.emplace_back();
        } else {
            pages.back().push_back(name);
        }
    }
    return !pages.back().empty();
}

int RunCreate(const std::string& out, const std::vector<std::vector<std::string>>& pages,
              const CreateOptions& options, const std::string& writeTo) {
    if (RefuseSameFile(out, AllPaths(pages))) return 1;
    CreatePlan plan;
    for (const auto& paths : pages) {
        PlannedPage page;
        page.uJiffies = MsToJiffies(kCreateDelayMs);
        for (const std::string& path : paths) {
            if (!NamedPng(path) && StartsAsIconResource(path)) {
                if (!IconSources(path, page.sources)) return 1;
                continue;
            }
            Source source;
            source.path = path;
            page.sources.push_back(source);
        }
        page.sources.front().bHotspot = true;  // 0,0 unless --hotspot or the cursor's own
        plan.pages.push_back(page);
    }
    ApplyOptions(plan, options);
    return WritePlan(out, plan, options, writeTo);
}

int RunCreateFrom(const std::string& out, const std::string& manifestPath,
                  const CreateOptions& options, const std::string& writeTo) {
    Manifest manifest;
    std::string error;
    if (!ReadManifest(manifestPath, manifest, error)) {
        std::cerr << "anitool: " << error << "\n";
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::path(manifestPath).parent_path();
    const auto sourceOf = [&folder](const ManifestImage& image) {
        Source source;
        source.path = (folder / image.file).string();
        source.nBits = image.nBits;
        source.bHotspot = true;
        source.nHotspotX = image.nHotspotX;
        source.nHotspotY = image.nHotspotY;
        return source;
    };
    const auto badLine = [&manifestPath](size_t uLine, const std::string& what) {
        std::cerr << "anitool: " << manifestPath << ": line " << uLine << ": " << what << "\n";
        return 1;
    };
    CreatePlan plan;
    if (manifest.images.front().nPage != 0) {
        // anitool's manifest: each image names its page; pages go from 1 without a gap.
        for (const ManifestImage& image : manifest.images) {
            const size_t uPage = size_t(image.nPage);
            if (uPage > plan.pages.size() + 1) {
                return badLine(image.uLine, "page " + std::to_string(image.nPage) +
                                                " comes before page " +
                                                std::to_string(plan.pages.size() + 1));
            }
            if (uPage == plan.pages.size() + 1) {
                plan.pages.emplace_back();
                plan.pages.back().uJiffies = MsToJiffies(image.uDelayMs);
            }
            plan.pages[uPage - 1].sources.push_back(sourceOf(image));
        }
        // Steps that show each page once in order need no seq table.
        bool bInOrder = manifest.steps.size() == plan.pages.size();
        for (size_t i = 0; i < manifest.steps.size(); ++i) {
            const ManifestStep& step = manifest.steps[i];
            if (size_t(step.nPage) > plan.pages.size()) {
                std::cerr << "anitool: " << manifestPath << ": step " << i + 1 << " shows page "
                          << step.nPage << "; the manifest has " << plan.pages.size() << " pages\n";
                return 1;
            }
            bInOrder = bInOrder && size_t(step.nPage) == i + 1;
        }
        if (bInOrder) {
            for (size_t i = 0; i < manifest.steps.size(); ++i) {
                plan.pages[i].uJiffies = manifest.steps[i].uJiffies;
            }
        } else {
            for (const ManifestStep& step : manifest.steps) {
                plan.steps.emplace_back(step.nPage - 1, step.uJiffies);
            }
        }
        plan.dispRate = manifest.rate;
        if (manifest.title) plan.title = *manifest.title;
        if (manifest.author) plan.author = *manifest.author;
    } else {
        // A plain xcursorgen config: the lines of each size are its frames in order, and the
        // k-th of every size is page k's image of that size, each line's delay its time.
        std::vector<int32_t> order;
        std::map<int32_t, std::vector<const ManifestImage*>> bySize;
        for (const ManifestImage& image : manifest.images) {
            if (bySize.find(image.nSize) == bySize.end()) order.push_back(image.nSize);
            bySize[image.nSize].push_back(&image);
        }
        const size_t uPages = bySize[order.front()].size();
        for (const int32_t nSize : order) {
            if (bySize[nSize].size() != uPages) {
                return badLine(bySize[nSize].front()->uLine,
                               "size " + std::to_string(nSize) + " has " +
                                   std::to_string(bySize[nSize].size()) + " frames, size " +
                                   std::to_string(order.front()) + " has " +
                                   std::to_string(uPages) + "; every size needs as many");
            }
        }
        plan.pages.resize(uPages);
        for (size_t k = 0; k < uPages; ++k) {
            plan.pages[k].uJiffies = MsToJiffies(bySize[order.front()][k]->uDelayMs);
            for (const int32_t nSize : order) {
                plan.pages[k].sources.push_back(sourceOf(*bySize[nSize][k]));
            }
        }
    }
    // A name inside the folder may still be a link out of it: where it leads must be inside too.
    std::error_code ec;
    const std::filesystem::path inside =
        std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec);
    std::vector<std::string> inputs{manifestPath};
    for (const PlannedPage& page : plan.pages) {
        for (const Source& source : page.sources) {
            const std::filesystem::path target = std::filesystem::weakly_canonical(source.path, ec);
            const auto mismatch =
                std::mismatch(inside.begin(), inside.end(), target.begin(), target.end());
            if (ec || mismatch.first != inside.end()) {
                std::cerr << "anitool: " << manifestPath << ": " << source.path
                          << ": leads outside the manifest's folder; names outside it are "
                             "refused\n";
                return 1;
            }
            inputs.push_back(source.path);
        }
    }
    if (RefuseSameFile(out, inputs)) return 1;
    ApplyOptions(plan, options);
    return WritePlan(out, plan, options, writeTo);
}

}  // namespace anitool
