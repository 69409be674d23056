/*
 * Builds resource containers for tests, damages them and stores them as files. Sample describes a
 * container, Write turns a description into bytes, Word, SetWord and SetHalf read or patch those
 * bytes in place, and Save puts them where a device path reaches them. Sample itself uses the same
 * patch helpers to lay out a widget's record.
 */
#include "support/RcoFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/ResourceFormat.h"
#include "huxhost/kernel/HostControl.h"
#include "support/LzrcEncoder.h"
#include "support/TestEnv.h"
#include "support/ZuptAssembler.h"

namespace rcofix {

rco::Bytes PackLzrc(std::span<const uint8_t> data) { return lzrc::Compress(data); }

rco::Written Write(const rco::Description& description) {
    rco::Written written;
    std::string error;
    // A refusal marks the test as failed but does not stop it, so the caller still receives a
    // result.
    EXPECT_TRUE(rco::Write(description, &written, &error)) << error;
    return written;
}

// Reads low byte first: 78 56 34 12 gives 0x12345678. As in the setters, at() throws when the
// offset runs past the end, and nothing grows the buffer.
uint32_t Word(const rco::Bytes& bytes, uint32_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes.at(offset + i);
    return v;
}

void SetWord(rco::Bytes& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

void SetHalf(rco::Bytes& bytes, uint32_t offset, uint16_t value) {
    bytes.at(offset) = static_cast<uint8_t>(value);
    bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

std::string Save(const std::string& device, const std::string& name, const rco::Bytes& bytes) {
    TestEnv::DataRoot();
    const std::filesystem::path file = std::filesystem::path(HostControl::DeviceFolder(device)) / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << file;
    // Joined without a separator, so "flash0:" and "a.rco" give "flash0:a.rco".
    return device + name;
}

rco::Bytes Utf16(const std::string& ascii) {
    rco::Bytes out;
    rco::Utf16FromUtf8(ascii, &out);
    return out;
}

namespace {
// Steps by 7 modulo 256, which repeats only after 256 bytes; different seeds keep the blobs apart.
// Seed 1 starts 1, 8, 15.
rco::Bytes Pattern(size_t size, uint8_t seed) {
    rco::Bytes b(size);
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}
}  // namespace

rco::Description Sample() {
    rco::Description d;
    ZuptAssembler z;
    z.END();
    d.script = z.Build();
    // The languages differ in their rows on purpose of coverage: msg_none has a name but no text,
    // and language 5 lacks msg_bye.
    d.texts = {
        {0, 1, {{"msg_hello", Utf16("Hello")}, {"msg_none", std::nullopt}, {"msg_bye", Utf16("Goodbye")}}},
        {1, 1, {{"msg_hello", Utf16("Bonjour")}, {"msg_bye", Utf16("Au revoir, a bientot")}}},
        {5, 1, {{"msg_hello", Utf16("Hallo")}}},
    };
    d.pictures = {{"tex_a", 0, Pattern(100, 1), {}}, {"tex_b", 5, Pattern(200, 2), {}}};
    d.models = {{"mdl_x", 3, Pattern(64, 3), {}}};
    // The two channels have different sizes, 48 and 40 bytes, so swapped sizes would show.
    d.sounds = {{"snd_click", 1, Pattern(48, 4), Pattern(40, 5)}};
    d.raw = {{"raw_cfg", 2, rco::Bytes{'c', 'o', 'n', 'f'}, {}}};

    const uint32_t onPress = d.AddEventText("native:/onPress");
    // Three references of 8 bytes each, with the type at +0 and the value at +4. The picture's
    // value at offset 4 stays zero here; the pair {4, "tex_a"} below names its target.
    rco::Bytes button(24, 0);
    SetHalf(button, 0, rco::ref::kPicture);
    SetHalf(button, 8, rco::ref::kEventText);
    SetWord(button, 12, onPress);
    SetHalf(button, 16, rco::ref::kText);
    // msg_none takes row 1 even without a text, which puts msg_bye at 2.
    SetWord(button, 20, 2);  // row "msg_bye"
    rco::Entry page{rco::kTypePage, "page_main", rco::Bytes(8, 0), {}, {}};
    page.children.push_back({0x803, "btn_ok", button, {{4, "tex_a"}}, {}});
    page.children.push_back({0x80D, "lbl_title", rco::Bytes(8, 0), {}, {}});
    d.pages.push_back(page);
    d.pages.push_back({rco::kTypePage, "page_empty", rco::Bytes(8, 0), {}, {}});
    rco::Entry anim{0x901, "anim_in", {}, {}, {}};
    anim.children.push_back({0x907, "", rco::Bytes(8, 0), {}, {}});
    d.anims.push_back(anim);
    return d;
}

}  // namespace rcofix
