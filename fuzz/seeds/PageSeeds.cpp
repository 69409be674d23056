// Writes the seed corpus of the plug-in fuzz target with the container writer:
//   page_seeds <fuzz/corpus folder>
// A page holding every widget type (with its row children) and animations of every action.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ResourceFormat.h"
#include "support/RcoFixtures.h"

namespace fs = std::filesystem;

namespace {

void Save(const fs::path& folder, const std::string& name, const rco::Bytes& bytes) {
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

rco::Entry Entry(uint16_t type, const std::string& name, std::vector<rco::Entry> children = {}) {
    rco::RecordWriter w(type);
    if (w.Field("size") != nullptr) w.Numbers("size", std::vector<double>{40, 20, 0});
    return w.Take(name, std::move(children));
}

rco::Description EveryType() {
    rco::Description d;
    rco::TextTable texts;
    texts.rows.push_back({"label", rcofix::Utf16("Label")});
    d.texts.push_back(texts);
    std::vector<rco::Entry> widgets;
    int n = 0;
    for (const rco::RecordLayout& l : rco::layouts::kAll) {
        if (!l.head) continue;
        std::vector<rco::Entry> children;
        for (uint16_t row : {rco::kTypeKvColumn, rco::kTypeMenuRow, rco::kTypeSpinItem, rco::kTypeListRow,
                             rco::kTypeInfoRow, rco::kTypeScroll})
            children.push_back(Entry(row, ""));
        rco::RecordWriter w(l.type);
        w.Numbers("size", std::vector<double>{40, 20, 0});
        if (w.Field("text") != nullptr && w.Field("text")->kind == rco::FieldKind::kText) w.Ref("text", rco::ref::kText, 0);
        if (w.Field("onPush") != nullptr) w.RefTo("onPush", rco::ref::kAnim, "move");
        if (w.Field("onFocusIn") != nullptr) w.Ref("onFocusIn", rco::ref::kEventText, d.AddEventText("native:/none"));
        widgets.push_back(w.Take("w" + std::to_string(n++), std::move(children)));
    }
    widgets.push_back(Entry(rco::kTypeKvColumn, "stray"));
    d.pages.push_back(rco::RecordWriter(rco::kTypePage).Take("page", std::move(widgets)));

    auto action = [](uint16_t type, std::vector<double> vector) {
        rco::RecordWriter w(type);
        if (!vector.empty()) {
            w.Numbers("vector", vector);
            w.Number("duration", 200);
            w.Number("curve", 3);
        }
        if (type == rco::kTypeActionWait) w.Number("time", 50);
        return w.Take("");
    };
    std::vector<rco::Entry> move;
    for (uint16_t type = rco::kTypeActionPosition; type <= rco::kTypeActionCrop; ++type) {
        const bool animating = type <= rco::kTypeActionAlpha || type == rco::kTypeActionCrop;
        move.push_back(action(type, animating ? std::vector<double>{1, 2, 3, 4} : std::vector<double>{}));
    }
    d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take("move", std::move(move)));
    rco::RecordWriter fire(rco::kTypeActionFire);
    fire.RefTo("event", rco::ref::kAnim, "again");
    std::vector<rco::Entry> again;
    again.push_back(fire.Take(""));
    d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take("again", std::move(again)));
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const fs::path folder = fs::path(argv[1]) / "plugin_load";
    const rco::Written every = rcofix::Write(EveryType());
    Save(folder, "every_type", every.file);
    rco::Description zipped = EveryType();
    zipped.compression = rco::Compression::kZlib;
    Save(folder, "every_type_zlib", rcofix::Write(zipped).file);
    // The same with the last record cut by the end of the file.
    rco::Bytes cut = every.file;
    cut.resize(cut.size() - 24);
    Save(folder, "every_type_cut", cut);
    return 0;
}
