/*
 * Writes a Gif description into memory through giflib, whose output callback, Append, adds to the
 * byte vector passed as user data. Colour maps made by MakeMap stay owned by Encode, since giflib
 * keeps its own copies, and are freed there.
 */
#include "support/GifWriter.h"

#include <gif_lib.h>

namespace GifWriter {

namespace {

int Append(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Null stands for no colour map. giflib makes a map only for a power-of-two number of entries.
ColorMapObject* MakeMap(const Colours& colours) {
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> entries;
    for (const auto& c : colours) entries.push_back({c[0], c[1], c[2]});
    return GifMakeMapObject(static_cast<int>(entries.size()), entries.data());
}

}  // namespace

Bytes Encode(const Gif& g) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Append, &error);
    ColorMapObject* global = MakeMap(g.globalColours);
    // Must come before the screen descriptor, which writes the version into the file.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, g.width, g.height, 8, g.background, global);
    for (const Frame& f : g.frames) {
        if (f.transparentBefore >= 0) {
            const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(f.transparentBefore)};
            EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        }
        ColorMapObject* local = MakeMap(f.localColours);
        EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local);
        // An interlaced image stores its rows pass by pass.
        std::vector<int> order;
        if (f.interlaced) {
            // A height of 8 gives the row order 0, 4, 2, 6, 1, 3, 5, 7.
            const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = starts[pass]; y < f.height; y += steps[pass]) order.push_back(y);
            }
        } else {
            for (int y = 0; y < f.height; ++y) order.push_back(y);
        }
        for (int y : order) EGifPutLine(gif, const_cast<GifPixelType*>(f.pixels.data() + y * f.width), f.width);
        GifFreeMapObject(local);
    }
    // Closing writes the trailer byte, so out is complete only after it.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    return out;
}

}  // namespace GifWriter
