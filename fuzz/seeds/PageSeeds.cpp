// Writes the seed corpus of the plug-in fuzz target with the container writer and the test
// assembler:
//   page_seeds <fuzz/corpus folder>
// A page holding every widget type (with its row children) and animations of every action, and
// main scripts (given alone, the target puts them in a container of its own) whose handlers move,
// read and close what they were called for, open and close pages and set and clear intervals.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/ResourceFormat.h"
#include "support/RcoFixtures.h"
#include "support/ZuptAssembler.h"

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

// The globals the target's container names for its events, each a function of the script.
//   onInit: this.setPos(1, 2, 3); this.visible = 0; n = this.children.length;
//   onPush: resource.pagetable.other.open(); resource.pagetable.main.close(); this.setColor(0.5);
//   onFocusIn, onFocusOut: this.parent.children; this.animPos(10, 20, 0, 100);
//   onFocusLeft, onFocusRight: this.setFocus(); this.name;
//   onCancel: this.setPos({valueOf: shut}, 2, 3);   shut: closes "main", returns 7
//   onPlane: this.texture = resource.pagetable.main; this.texture;
//   onOther: resource.pagetable.other.close(); this.visible;
//   tick (every tick): opens "other", clears itself when it ran 3 times, sets a new interval
rco::Bytes Handlers() {
    ZuptAssembler z;
    const char* handlers[] = {"onInit", "onPush", "onFocusIn", "onFocusOut", "onFocusLeft", "onFocusRight",
                              "onCancel", "onPlane", "onOther", "shut", "tick"};
    for (const char* g : {"resource", "timer", "n", "id", "runs"}) z.DeclareGlobal(g);
    std::vector<ZuptAssembler::Label> labels;
    for (const char* h : handlers) {
        z.DeclareGlobal(h);
        labels.push_back(z.NewLabel());
    }
    for (size_t i = 0; i < labels.size(); ++i) z.PUSH_GLOBAL(handlers[i]).NEW_FUNCTION(labels[i], 0, 1).ASSIGN().POP();
    z.PUSH_GLOBAL("runs").PUSH_INT(0).ASSIGN().POP();
    z.PUSH_GLOBAL("id").PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("tick").PUSH_INT(0);
    z.CALL_METHOD(2).ASSIGN().POP().END();
    auto page = [&](const char* name) -> ZuptAssembler& {
        return z.PUSH_GLOBAL("resource").GET_PROP("pagetable").GET_PROP(name);
    };
    auto ret = [&] { z.PUSH_UNDEFINED().RETURN(); };
    size_t at = 0;
    z.Bind(labels[at++]);  // onInit
    z.PUSH_THIS().GET_METHOD("setPos").PUSH_INT(1).PUSH_INT(2).PUSH_INT(3).CALL_METHOD(3).POP();
    z.PUSH_THIS().PUSH_INT(0).PUT_PROP("visible").POP();
    z.PUSH_GLOBAL("n").PUSH_THIS().GET_PROP("children").GET_PROP("length").ASSIGN().POP();
    ret();
    z.Bind(labels[at++]);  // onPush
    page("other").GET_METHOD("open").CALL_METHOD(0).POP();
    page("main").GET_METHOD("close").CALL_METHOD(0).POP();
    z.PUSH_THIS().GET_METHOD("setColor").PUSH_FLOAT(0.5f).CALL_METHOD(1).POP();
    ret();
    for (int focus = 0; focus < 2; ++focus) {  // onFocusIn, onFocusOut
        z.Bind(labels[at++]);
        z.PUSH_THIS().GET_PROP("parent").GET_PROP("children").POP();
        z.PUSH_THIS().GET_METHOD("animPos").PUSH_INT(10).PUSH_INT(20).PUSH_INT(0).PUSH_INT(100).CALL_METHOD(4).POP();
        ret();
    }
    for (int side = 0; side < 2; ++side) {  // onFocusLeft, onFocusRight
        z.Bind(labels[at++]);
        z.PUSH_THIS().GET_METHOD("setFocus").CALL_METHOD(0).POP();
        z.PUSH_THIS().GET_PROP("name").POP();
        ret();
    }
    z.Bind(labels[at++]);  // onCancel
    z.PUSH_THIS().GET_METHOD("setPos").NEW_OBJECT().PUSH_GLOBAL("shut").INIT_PROP("valueOf");
    z.PUSH_INT(2).PUSH_INT(3).CALL_METHOD(3).POP();
    ret();
    z.Bind(labels[at++]);  // onPlane
    z.PUSH_THIS();
    page("main").PUT_PROP("texture").POP();
    z.PUSH_THIS().GET_PROP("texture").POP();
    ret();
    z.Bind(labels[at++]);  // onOther
    page("other").GET_METHOD("close").CALL_METHOD(0).POP();
    z.PUSH_THIS().GET_PROP("visible").POP();
    ret();
    z.Bind(labels[at++]);  // shut
    page("main").GET_METHOD("close").CALL_METHOD(0).POP();
    z.PUSH_INT(7).RETURN();
    z.Bind(labels[at++]);  // tick
    auto keep = z.NewLabel();
    page("other").GET_METHOD("open").CALL_METHOD(0).POP();
    z.PUSH_GLOBAL("runs").POSTINC().POP();
    z.PUSH_GLOBAL("runs").PUSH_INT(3).LT().JUMP_IF_TRUE(keep);
    z.PUSH_GLOBAL("timer").GET_METHOD("clearInterval").PUSH_GLOBAL("id").CALL_METHOD(1).POP();
    z.PUSH_GLOBAL("id").PUSH_GLOBAL("timer").GET_METHOD("setInterval").PUSH_GLOBAL("onOther").PUSH_INT(50);
    z.CALL_METHOD(2).ASSIGN().POP();
    z.Bind(keep);
    ret();
    return z.Build();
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
    Save(folder, "script_handlers", Handlers());
    // A container of its own holding the same script.
    rco::Description scripted = rcofix::Sample();
    scripted.script = Handlers();
    Save(folder, "sample_script_handlers", rcofix::Write(scripted).file);
    return 0;
}
