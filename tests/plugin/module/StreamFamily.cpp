// File streams and the file helpers, over the device folders the host maps.
#include "PluginCheck.h"
#include "hux/FileUtil.h"
#include "hux/Libc.h"
#include "hux/Stream.h"

// Writes a file on flash1: and reads it back, first through streams and then, in the second
// family, through the whole-file helpers, which also covers formatting, splitting and dates. The
// reading steps depend on the exact bytes written before them.
PLUGIN_FAMILY(Streams) {
    FileStream* out = qorHuxFopen("flash1:/plugin_stream.bin", "wb");
    EXPECT_TRUE(out != nullptr);
    if (!out) return;
    EXPECT_TRUE(qorHuxFwrite("streamed", 1, 8, out) == 8 && qorHuxFputc('!', out) == '!');
    EXPECT_TRUE(qorHuxFclose(out) == 0);

    FileStream* in = qorHuxFopen("flash1:/plugin_stream.bin", "rb");
    EXPECT_TRUE(in != nullptr);
    if (!in) return;
    char text[16] = {};
    EXPECT_TRUE(qorHuxFread(text, 1, 6, in) == 6 && qorHuxStrncmp(text, "stream", 6) == 0);
    // The file holds the 9 bytes "streamed!". Six were read, so the position is 6; one back from
    // the end (origin 2) is offset 8, the '!'.
    EXPECT_TRUE(qorHuxFtell(in) == 6 && qorHuxFseek(in, -1, 2) == 0 && qorHuxFgetc(in) == '!');
    // The end mark is checked after a read has run past the last byte; reaching the end must not
    // count as an error.
    EXPECT_TRUE(qorHuxFgetc(in) == -1 && qorHuxFeof(in) != 0 && qorHuxFerror(in) == 0);
    EXPECT_TRUE(qorHuxFclose(in) == 0);
    EXPECT_TRUE(qorHuxFopen("flash1:/../escape.bin", "rb") == nullptr);
}

PLUGIN_FAMILY(FileHelpers) {
    EXPECT_TRUE(qorHuxWriteFile("flash1:/plugin_helpers.txt", "0123456789", 10, 0) == 1);
    uint32_t size = 0;
    // Loading from offset 6 of ten bytes leaves four, "6789", in a heap block that is freed below.
    auto* tail = static_cast<char*>(qorHuxLoadFile("flash1:/plugin_helpers.txt", 6, nullptr, &size, 0));
    EXPECT_TRUE(tail != nullptr && size == 4 && qorHuxStrncmp(tail, "6789", 4) == 0);
    qorHuxFreeHeap(nullptr, 0, tail);
    char buffer[4];
    uint32_t count = 0;
    EXPECT_TRUE(qorHuxReadFile("flash1:/plugin_helpers.txt", 2, buffer, 3, &count) == 1 && count == 3);
    // Three bytes from offset 2 are "234" with no terminator, hence the bounded comparison.
    EXPECT_TRUE(qorHuxStrncmp(buffer, "234", 3) == 0);

    // Returned by value across the interface, destroyed here on the same heap.
    String16 message = qorHuxFormatMessage(u"%2 and %1", u"A", u"B");
    EXPECT_TRUE(qorHuxWcscmp(message.Data(), u"B and A") == 0);
    String8Vector parts;
    qorHuxSplitString(parts, String8("a,b,c"), String8(","), 2);
    // The limit of 2 leaves the rest unsplit: "a", then "b,c".
    EXPECT_TRUE(parts.Count() == 2 && qorHuxStrcmp(parts[1].CStr(), "b,c") == 0);

    DateTime now{};
    EXPECT_TRUE(qorHuxGetCurrentDateTime(&now) == &now && now.year >= 2000 && now.month >= 1);
    DateTime fixed{2024, 3, 9, 14, 5, 7, 0};
    char16_t formatted[64];
    EXPECT_TRUE(qorHuxFormatDateTime(&fixed, formatted, 64, u"%Y-%m-%d %H:%M:%S") > 0);
    // Month and day come out unpadded (3, 9), while minutes and seconds get two digits (05, 07).
    EXPECT_TRUE(qorHuxWcscmp(formatted, u"2024-3-9 14:05:07") == 0);
}
