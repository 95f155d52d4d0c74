// The shared canvas of a preview's frames, backgrounds and scaling.
#include "tools/conversions/frame_canvas.h"

#include <algorithm>
#include <cstring>

namespace anitool {

namespace {

// Gives the frames of a preview one common size and replaces their transparency with a backdrop.
// AlignHotspots works out the canvas size and each page's offset on it, in the form PlaceOnCanvas
// takes to copy a page in; LayOnBackground then mixes a rectangle of pixels with the Background
// that ParseBackground made from text. Placing has to come before laying, since PlaceOnCanvas
// clears the whole canvas. The functions share no state beyond their arguments.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Adding 127 before dividing rounds to the nearest value: colour 3 at alpha 128 over 0 gives (384
// + 127) / 255 = 2, where plain division would give 1. The operands widen to int, so the products
// cannot overflow.
uint8_t Mix(uint8_t uColour, uint8_t uBackground, uint8_t uAlpha) {
    return static_cast<uint8_t>((uColour * uAlpha + uBackground * (255 - uAlpha) + 127) / 255);
}

}  // namespace

bool ParseBackground(const std::string& text, Background& background, std::string& error) {
    // Reset first, so a failed parse leaves the default transparent background rather than the
    // caller's old one.
    background = Background{};
    if (text == "checker") {
        background.kind = Background::Kind::Checker;
        return true;
    }
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    uint8_t channels[3] = {0, 0, 0};
    bool bHex = hex.size() == 6;
    // Two digits make one channel, and i / 2 picks it: "80" at i = 2 sets channels[1] to 8 * 16 +
    // 0 = 128.
    for (size_t i = 0; bHex && i < 6; i += 2) {
        const int nHigh = HexDigit(hex[i]);
        const int nLow = HexDigit(hex[i + 1]);
        bHex = nHigh >= 0 && nLow >= 0;
        if (bHex) channels[i / 2] = static_cast<uint8_t>(nHigh * 16 + nLow);
    }
    if (!bHex) {
        error = "--background " + text + ": expected a colour as #RRGGBB, or checker";
        return false;
    }
    background.kind = Background::Kind::Colour;
    background.r = channels[0];
    background.g = channels[1];
    background.b = channels[2];
    return true;
}

CanvasLayout AlignHotspots(const CursorAnimation& animation) {
    // Pages are at most a few hundred pixels and their hotspots lie inside them: no overflow.
    int32_t nLeftOfHotspot = 0, nRightOfHotspot = 0, nAboveHotspot = 0, nBelowHotspot = 0;
    for (const AnimationPage& page : animation.pages) {
        // Each side's reach from the hotspot is maximised separately. Two pages 32 wide with
        // hotspots at x = 0 and x = 10 reach 10 left and 32 right, so the canvas is 42 wide and
        // the pages start at columns 10 and 0.
        nLeftOfHotspot = std::max(nLeftOfHotspot, page.nHotspotX);
        nRightOfHotspot = std::max(nRightOfHotspot, page.image.width - page.nHotspotX);
        nAboveHotspot = std::max(nAboveHotspot, page.nHotspotY);
        nBelowHotspot = std::max(nBelowHotspot, page.image.height - page.nHotspotY);
    }
    CanvasLayout layout;
    layout.width = nLeftOfHotspot + nRightOfHotspot;
    layout.height = nAboveHotspot + nBelowHotspot;
    for (const AnimationPage& page : animation.pages) {
        layout.left.push_back(nLeftOfHotspot - page.nHotspotX);
        layout.top.push_back(nAboveHotspot - page.nHotspotY);
    }
    return layout;
}

void PlaceOnCanvas(const RgbaImage& image, int32_t width, int32_t height, int32_t left, int32_t top,
                   RgbaImage& canvas) {
    canvas.width = width;
    canvas.height = height;
    canvas.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    // Clips at the right edge, as the loop does at the bottom; left and top themselves must not be
    // negative.
    const int32_t nColumns = std::min(image.width, width - left);
    for (int32_t y = 0; y < image.height && top + y < height && nColumns > 0; ++y) {
        std::memcpy(&canvas.pixels[(size_t(top + y) * size_t(width) + size_t(left)) * 4],
                    &image.pixels[size_t(y) * size_t(image.width) * 4], size_t(nColumns) * 4);
    }
}

void LayPixelOnBackground(uint8_t* pPixel, const Background& background, int32_t x, int32_t y) {
    if (background.kind == Background::Kind::Transparent) return;
    uint8_t r = background.r, g = background.g, b = background.b;
    if (background.kind == Background::Kind::Checker) {
        // x = 5, y = 0 gives 1 + 0, a dark square; x = 5, y = 4 gives 1 + 1, a light one.
        const bool bLight = (x / kCheckerSquare + y / kCheckerSquare) % 2 == 0;
        r = g = b = bLight ? kCheckerLight : kCheckerDark;
    }
    pPixel[0] = Mix(pPixel[0], r, pPixel[3]);
    pPixel[1] = Mix(pPixel[1], g, pPixel[3]);
    pPixel[2] = Mix(pPixel[2], b, pPixel[3]);
    // Set last, because the three mixes above still read the original alpha.
    pPixel[3] = 255;
}

void LayOnBackground(RgbaImage& image, const Background& background, int32_t left, int32_t top,
                     int32_t width, int32_t height) {
    if (background.kind == Background::Kind::Transparent) return;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            LayPixelOnBackground(
                &image.pixels[(size_t(top + y) * size_t(image.width) + size_t(left + x)) * 4],
                background, x, y);
        }
    }
}

}  // namespace anitool
