// The screen of text the text benchmarks draw: 15 lines of Latin, Japanese and Korean that fill
// a 480 x 272 screen at 14 points.
#pragma once
#include <string>

namespace textscreen {

constexpr int kWidth = 480;
constexpr int kHeight = 272;
constexpr float kPoints = 14.0f;

inline const std::u16string& Lines() {
    static const std::u16string text = [] {
        const std::u16string lines[] = {u"Pack my box with five dozen jugs.", u"いろはにほへと ちりぬるを 日本語",
                                        u"다람쥐 헌 쳇바퀴에 타고파 한국어"};
        std::u16string all;
        for (int i = 0; i < 15; ++i) {
            if (i > 0) all += u'\n';
            all += lines[i % 3];
        }
        return all;
    }();
    return text;
}

}  // namespace textscreen
