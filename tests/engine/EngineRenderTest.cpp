// The renderer on pages and pictures written here: what lands in the front buffer.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "support/GifWriter.h"
#include "support/JpegWriter.h"
#include "support/PngWriter.h"

using namespace EngineTest;
using Box = QuillViewEngineControl::PaintedBox;

namespace {

class EngineRender : public EngineFixture {};

}  // namespace

TEST_F(EngineRender, Explore) {
    WritePage("a.html",
              "<html><body><h1>Title</h1><p>Some words that are long enough to wrap across the width of the "
              "small screen of this console, several times over and over again.</p>"
              "<div style='float:right;width:100px;height:50px;background:#ff0000'></div>"
              "<p>Text beside a float that keeps going for a while so that it wraps around it.</p>"
              "<table><tr><td style='background:#00ff00;width:40px;height:20px'></td><td style='background:#0000ff;width:40px'>x</td></tr></table>"
              "<a href='b.html'>link</a></body></html>");
    Show("file:///a.html");
    SavePng("explore");
    for (auto& b : QuillViewEngineControl::LastPaint())
        printf("%d %d,%d %dx%d '%s'\n", b.kind, b.x, b.y, b.width, b.height, b.text.c_str());
    printf("%s err='%s'\n", QuillViewEngineControl::Address().c_str(), QuillViewEngineControl::PageError().c_str());
}
