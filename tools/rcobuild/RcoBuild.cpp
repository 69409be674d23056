// rcobuild: builds a resource container from a JSON description.
//
//   rcobuild <description.json> <output.rco> [--depfile <file>]
//
// {
//   "version": 113,                      optional, 0x71 by default
//   "compression": "none" | "zlib",      optional, "none" by default
//   "texts": { "<language id>": { "<name>": "<UTF-8 text>" | null, ... }, ... },
//   "pictures": [ { "name": "...", "file": "...", "format": 0 }, ... ],
//   "models":   [ { "name": "...", "file": "...", "format": 0 }, ... ],
//   "sounds":   [ { "name": "...", "channels": ["first", "second"], "format": 1 }, ... ],
//   "raw":      [ { "name": "...", "file": "...", "format": 0 }, ... ],
//   "script": "<compiled script image>",
//   "pages": [ { "name": "...", "<field>": <value>, ..., "widgets": [ <widget>, ... ] }, ... ],
//   "anims": [ { "name": "...", "actions": [ { "type": "<action>", "<field>": <value>, ... } ] } ]
// }
// <widget>: { "type": "<type>" | <number>, "name": "...", "<field>": <value>, ...,
//             "children": [ <widget>, ... ] }
//
// Widget and action types and their fields are those of the record layouts
// (framework/ResourceFormat.h): numbers (lists for several floats), 8-bit texts, and references
// by name: pictures, models, text rows (their index in the text tables, so every language lists
// its rows in one order), widgets and animations. An event field takes an event text as written
// ("native:/name", "script:/page/name", anything with a colon), or the name of an animation
// (started) or of a widget (focused).
//
// Files are named relative to the description. Texts are written UTF-16. The same input gives
// the same bytes. Errors name the description and the JSON path of what is wrong.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "script/JsImage.h"
#include "huxhost/kernel/HostFile.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Thrown by the reading functions below and caught in main, which ends the run with it. `path` is
// the JSON path of the offending value; an empty one stands for the whole description and is
// printed as "/".
struct Failure {
    std::string path;
    std::string message;
};

// Loads the files a description names and remembers each one for the depfile. The set sorts the
// names and drops repeats, so an asset used by two entries is read twice but listed once.
class Reader {
public:
    explicit Reader(fs::path folder) : m_folder(std::move(folder)) {}

    // `what` names the entry the file is for, in the message for a file too large to hold.
    rco::Bytes File(const Json& value, const std::string& path, const std::string& what) {
        if (!value.is_string()) throw Failure{path, "expected a file name"};
        // An absolute name in the JSON replaces the folder, as operator/ of std::filesystem::path
        // defines it.
        const fs::path file = m_folder / value.get<std::string>();
        std::ifstream in(file, std::ios::binary);
        if (!in) throw Failure{path, "cannot read '" + file.string() + "'"};
        // Measured before reading: the container's sizes and offsets are 32-bit.
        std::error_code failed;
        // The error_code form does not throw: when the size cannot be found, the limit is not
        // applied and the file is read all the same.
        const uintmax_t size = fs::file_size(file, failed);
        if (!failed && size > UINT32_MAX)
            throw Failure{path, what + " does not fit in a container: '" + file.string() + "' is " +
                                    std::to_string(size) + " bytes"};
        // Normalised so that "a/../b.png" and "b.png" count as one file. This works on the text of
        // the path alone; links are not resolved.
        m_files.insert(fs::absolute(file).lexically_normal().string());
        return rco::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::set<std::string>& Files() const { return m_files; }

private:
    fs::path m_folder;
    std::set<std::string> m_files;
};

// The check comes first because operator[] of a const Json must not be given a key that is absent.
// The result refers into `object` and lives no longer than it does.
const Json& Member(const Json& object, const char* key, const std::string& path) {
    if (!object.is_object() || !object.contains(key)) throw Failure{path + "/" + key, "missing"};
    return object[key];
}

// Refuses negative numbers, fractions and numbers in quotes. The comparison is made in 64 bits
// before narrowing, so 4294967296 is reported instead of turning into 0.
uint32_t Number(const Json& value, const std::string& path, uint32_t limit) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > limit)
        throw Failure{path, "expected a number from 0 to " + std::to_string(limit)};
    return value.get<uint32_t>();
}

// For entries that must have a name. It also fails when `item` is not an object, so callers that
// run it first can look up further keys afterwards.
std::string Name(const Json& item, const std::string& path) {
    const Json& name = Member(item, "name", path);
    if (!name.is_string() || name.get<std::string>().empty()) throw Failure{path + "/name", "expected a name"};
    return name.get<std::string>();
}

uint16_t Format(const Json& item, const std::string& path) {
    return item.contains("format") ? static_cast<uint16_t>(Number(item["format"], path + "/format", 0xFFFF)) : 0;
}

// An absent list counts as an empty one, so callers loop without asking. The empty list is static
// because a reference to it is returned.
const Json& List(const Json& root, const char* key) {
    static const Json kEmpty = Json::array();
    if (!root.contains(key)) return kEmpty;
    if (!root[key].is_array()) throw Failure{std::string("/") + key, "expected a list"};
    return root[key];
}

// Serves the sections whose entries hold exactly one file; sounds are read separately in Describe
// because they name their files in "channels". Entries keep the order of the description.
void Assets(const Json& root, const char* key, Reader& files, std::vector<rco::Asset>* out) {
    const Json& list = List(root, key);
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string path = std::string("/") + key + "/" + std::to_string(i);
        rco::Asset a;
        a.name = Name(list[i], path);
        a.format = Format(list[i], path);
        a.data = files.File(Member(list[i], "file", path), path + "/file", "entry '" + a.name + "'");
        out->push_back(std::move(a));
    }
}

void PagesAndAnims(const Json& root, rco::Description& d);

// Builds the whole container description in memory, reading each named file on the way. Nothing is
// written here, and the first problem found ends it with a Failure.
rco::Description Describe(const Json& root, Reader& files) {
    if (!root.is_object()) throw Failure{"", "expected an object"};
    rco::Description d;
    if (root.contains("version")) d.version = Number(root["version"], "/version", 0xFFFFFFFF);
    if (root.contains("compression")) {
        const Json& c = root["compression"];
        if (c == "zlib") d.compression = rco::Compression::kZlib;
        else if (c != "none") throw Failure{"/compression", "expected \"none\" or \"zlib\""};
    }
    if (root.contains("texts")) {
        const Json& texts = root["texts"];
        if (!texts.is_object()) throw Failure{"/texts", "expected an object of languages"};
        // The ordered JSON type yields languages and rows as they stand in the description, not
        // sorted by name. The position of a row matters, because references to texts are stored as
        // row indices.
        for (const auto& [language, rows] : texts.items()) {
            const std::string path = "/texts/" + language;
            size_t used = 0;
            int id = -1;
            try {
                // stoi throws on text that is no number or is out of range, which leaves id at -1.
                // It also stops at the first foreign character: "3x" gives 3 with used = 1, which
                // the length comparison then refuses.
                id = std::stoi(language, &used);
            } catch (...) {
            }
            if (used != language.size() || id < 0 || id > 11) throw Failure{path, "expected a language id 0-11"};
            if (!rows.is_object()) throw Failure{path, "expected an object of texts"};
            rco::TextTable table;
            table.language = static_cast<uint16_t>(id);
            for (const auto& [name, text] : rows.items()) {
                // A null keeps its row, with a name but no text. Leaving the row out would move
                // the later rows of this language up by one, and their indices would no longer
                // match those of the other languages.
                rco::TextRow row{name, std::nullopt};
                if (text.is_string()) {
                    rco::Bytes utf16;
                    if (!rco::Utf16FromUtf8(text.get<std::string>(), &utf16))
                        throw Failure{path + "/" + name, "not UTF-8"};
                    row.text = std::move(utf16);
                } else if (!text.is_null()) {
                    throw Failure{path + "/" + name, "expected a text or null"};
                }
                table.rows.push_back(std::move(row));
            }
            d.texts.push_back(std::move(table));
        }
    }
    Assets(root, "pictures", files, &d.pictures);
    Assets(root, "models", files, &d.models);
    Assets(root, "raw", files, &d.raw);
    const Json& sounds = List(root, "sounds");
    for (size_t i = 0; i < sounds.size(); ++i) {
        const std::string path = "/sounds/" + std::to_string(i);
        rco::Asset a;
        a.name = Name(sounds[i], path);
        a.format = Format(sounds[i], path);
        const Json& channels = Member(sounds[i], "channels", path);
        if (!channels.is_array() || channels.empty() || channels.size() > 2)
            throw Failure{path + "/channels", "expected one or two files"};
        a.data = files.File(channels[0], path + "/channels/0", "entry '" + a.name + "'");
        // With a single channel, `second` is left as the asset was created.
        if (channels.size() == 2) a.second = files.File(channels[1], path + "/channels/1", "entry '" + a.name + "'");
        d.sounds.push_back(std::move(a));
    }
    if (root.contains("script")) {
        rco::Bytes image = files.File(root["script"], "/script", "the script");
        JsImageLayout layout;
        // Checked at build time so that a damaged or uncompiled script stops the build and does
        // not end up in a container. The layout is filled by the check and not used further.
        if (!JsVerifyImage(image.data(), image.size(), &layout))
            throw Failure{"/script", "not a compiled script image the engine loads"};
        d.script = std::move(image);
    }
    // Has to come last: it takes the names that references may use from the assets and texts
    // already stored in `d`.
    PagesAndAnims(root, d);
    return d;
}

// What references may name.
struct Names {
    // `others` holds sounds and raw entries. No field refers to them; they are here so that Kinds
    // notices a name they share with a picture, model, animation or widget.
    std::set<std::string> pictures, models, anims, widgets, others;
    std::map<std::string, uint32_t> rows;  // text row -> index

    // How many kinds of entry carry the name: a reference to it must find one kind alone.
    int Kinds(const std::string& name) const {
        // Counts kinds, not entries: a picture and a widget both called "logo" give 2, while two
        // widgets called "logo" give 1. Text rows are left out, so a row may share its name with
        // an entry.
        int n = 0;
        for (const std::set<std::string>* set : {&pictures, &models, &anims, &widgets, &others}) n += set->contains(name);
        return n;
    }
};

// Turns "type" into a record type. A number is taken as it stands, without a look at the layouts
// or at `action`; a name must have a layout of the wanted sort. Pages and animations are refused
// by name because they come from their own lists, not from a nested "type".
uint16_t EntryType(const Json& value, const std::string& path, bool action) {
    if (value.is_number_unsigned()) return static_cast<uint16_t>(Number(value, path, 0xFFFF));
    const rco::RecordLayout* layout = value.is_string() ? rco::RecordLayoutNamed(value.get<std::string>().c_str()) : nullptr;
    // The high byte of a record type tells which table it belongs to, so one comparison covers
    // every action whatever its low byte.
    const bool isAction = layout != nullptr && (layout->type & 0xFF00) == rco::kTypeAnimTable;
    if (layout == nullptr || layout->type == rco::kTypePage || layout->type == rco::kTypeAnim || isAction != action)
        throw Failure{path, action ? "expected an action type" : "expected a widget type"};
    return layout->type;
}

// The kind of the field in the record layout, not the JSON type, decides how the value is read.
// `d` is changed only by event texts, which are added to its own store. A value the writer refuses
// comes back as ok = false and is reported once, at the end.
void SetField(rco::RecordWriter& w, rco::Description& d, const Names& names, const std::string& key, const Json& v,
              const std::string& path) {
    const rco::RecordField* f = w.Field(key);
    if (f == nullptr) throw Failure{path, "no such field"};
    // A reference names an entry of the kind its field needs, and nothing of another kind.
    auto named = [&](const std::set<std::string>& set, const char* what) {
        if (!v.is_string() || !set.contains(v.get<std::string>())) throw Failure{path, std::string("expected ") + what};
        if (names.Kinds(v.get<std::string>()) > 1)
            throw Failure{path, "'" + v.get<std::string>() + "' names entries of several kinds"};
        return v.get<std::string>();
    };
    // Gives nothing for a value that is not a string as well as for an unknown row, so each caller
    // can word its own message.
    auto row = [&]() -> std::optional<uint32_t> {
        if (!v.is_string()) return std::nullopt;
        auto it = names.rows.find(v.get<std::string>());
        return it == names.rows.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    };
    bool ok = true;
    switch (f->kind) {
        case rco::FieldKind::kTexture: ok = w.RefTo(key, rco::ref::kPicture, named(names.pictures, "a picture")); break;
        case rco::FieldKind::kModel: ok = w.RefTo(key, rco::ref::kModel, named(names.models, "a model")); break;
        case rco::FieldKind::kText: {
            const auto r = row();
            if (!r) throw Failure{path, "expected a text row"};
            ok = w.Ref(key, rco::ref::kText, *r);
            break;
        }
        case rco::FieldKind::kItem: {
            // Either kind is allowed here, and a picture wins: if a picture and a text row are
            // both called "title", the field gets the picture. Kinds does not count rows, so this
            // overlap raises no error.
            if (v.is_string() && names.pictures.contains(v.get<std::string>())) {
                ok = w.RefTo(key, rco::ref::kPicture, named(names.pictures, "a picture"));
            } else {
                const auto r = row();
                if (!r) throw Failure{path, "expected a text row or a picture"};
                ok = w.Ref(key, rco::ref::kText, *r);
            }
            break;
        }
        case rco::FieldKind::kWidget:
            ok = w.RefTo(key, rco::ref::kWidget, named(names.widgets, "a widget's name"));
            break;
        case rco::FieldKind::kEvent: {
            if (!v.is_string() || v.get<std::string>().empty()) throw Failure{path, "expected an event"};
            const std::string text = v.get<std::string>();
            // The colon is tested first, so a text such as "native:/open" is stored as written
            // even if an animation bears that name. Without a colon, animations come before
            // widgets, but a name found in both is refused by `named`, not settled by this order.
            if (text.find(':') != std::string::npos) ok = w.Ref(key, rco::ref::kEventText, d.AddEventText(text));
            else if (names.anims.contains(text)) ok = w.RefTo(key, rco::ref::kAnim, named(names.anims, "an animation"));
            else if (names.widgets.contains(text)) ok = w.RefTo(key, rco::ref::kWidget, named(names.widgets, "a widget"));
            else throw Failure{path, "expected an event text, an animation or a widget"};
            break;
        }
        case rco::FieldKind::kText8:
            if (!v.is_string()) throw Failure{path, "expected a text"};
            ok = w.Text8(key, v.get<std::string>());
            break;
        // The remaining kinds are numeric. A single number becomes a list of one, so the writer
        // sees one form for both, and it decides whether the count and the values suit the field.
        // A double holds each 32-bit integer exactly, so whole numbers lose nothing on the way.
        default: {
            std::vector<double> values;
            if (v.is_number()) values.push_back(v.get<double>());
            else if (v.is_array())
                for (const Json& x : v) {
                    if (!x.is_number()) throw Failure{path, "expected numbers"};
                    values.push_back(x.get<double>());
                }
            ok = w.Numbers(key, values);
        }
    }
    if (!ok) throw Failure{path, "does not fit the field"};
}

// Fields of an entry's object; the keys in `skip` are its structure.
rco::RecordWriter Record(uint16_t type, const Json& item, rco::Description& d, const Names& names,
                         const std::string& path, std::initializer_list<const char*> skip) {
    // Fields are set in the order of the description. A key outside `skip` goes to SetField even
    // when it is misspelt, so a typing error ends in "no such field" and is not passed over.
    rco::RecordWriter w(type);
    for (const auto& [key, value] : item.items()) {
        bool structural = false;
        for (const char* s : skip) structural |= key == s;
        if (!structural) SetField(w, d, names, key, value, path + "/" + key);
    }
    return w;
}

// For widgets and actions, which may go unnamed. An empty name is accepted too, but WidgetNames
// does not collect it, so no reference can reach such a widget.
std::string OptionalName(const Json& item, const std::string& path) {
    if (!item.contains("name")) return "";
    if (!item["name"].is_string()) throw Failure{path + "/name", "expected a name"};
    return item["name"].get<std::string>();
}

// Makes a widget and, by calling itself, all that it contains. The record of the parent is filled
// before its children are read, so event texts enter the description parent first. The finished
// children are then moved into the parent's entry.
rco::Entry Widget(const Json& item, rco::Description& d, const Names& names, const std::string& path, int depth) {
    if (!item.is_object()) throw Failure{path, "expected a widget"};
    // Bounds the recursion, so that a deeply nested description ends in a message and not in an
    // exhausted stack. The widgets directly on a page have depth 0.
    if (depth > 64) throw Failure{path, "nested too deep"};
    const uint16_t type = EntryType(Member(item, "type", path), path + "/type", false);
    rco::RecordWriter w = Record(type, item, d, names, path, {"type", "name", "children"});
    std::vector<rco::Entry> children;
    const Json& list = List(item, "children");
    for (size_t i = 0; i < list.size(); ++i)
        children.push_back(Widget(list[i], d, names, path + "/children/" + std::to_string(i), depth + 1));
    return w.Take(OptionalName(item, path), std::move(children));
}

// The names of the pages and their widgets, for references to them.
void WidgetNames(const Json& list, std::set<std::string>* out, int depth) {
    if (!list.is_array() || depth > 64) return;  // reported where the widgets are read
    for (const Json& item : list) {
        if (!item.is_object()) continue;
        if (item.contains("name") && item["name"].is_string() && !item["name"].get<std::string>().empty())
            out->insert(item["name"].get<std::string>());
        if (item.contains("children")) WidgetNames(item["children"], out, depth + 1);
        if (item.contains("widgets")) WidgetNames(item["widgets"], out, depth + 1);
    }
}

// Works in two passes: all names are gathered first, then the records are built. Neither pages nor
// animations could simply go first, since a widget's event may start an animation and an action
// may refer to a widget.
void PagesAndAnims(const Json& root, rco::Description& d) {
    Names names;
    for (const rco::Asset& a : d.pictures) names.pictures.insert(a.name);
    for (const rco::Asset& a : d.models) names.models.insert(a.name);
    for (const std::vector<rco::Asset>* assets : {&d.sounds, &d.raw})
        for (const rco::Asset& a : *assets) names.others.insert(a.name);
    WidgetNames(List(root, "pages"), &names.widgets, 0);
    // emplace keeps the index it met first, so the first language that lists a row settles its
    // number. With rows "ok" and "cancel", "cancel" is 1, and later tables do not change that.
    for (const rco::TextTable& t : d.texts)
        for (size_t i = 0; i < t.rows.size(); ++i) names.rows.emplace(t.rows[i].name, static_cast<uint32_t>(i));
    const Json& anims = List(root, "anims");
    // Only the names are taken now; the actions wait until the pages are done. An animation
    // without a name already fails here, before any page is read.
    for (size_t i = 0; i < anims.size(); ++i) names.anims.insert(Name(anims[i], "/anims/" + std::to_string(i)));
    const Json& pages = List(root, "pages");
    for (size_t i = 0; i < pages.size(); ++i) {
        const std::string path = "/pages/" + std::to_string(i);
        const std::string name = Name(pages[i], path);
        // A page is filled like a widget, but its type is fixed and its name required, so "type"
        // is not among the skipped keys and would be treated as a field.
        rco::RecordWriter w = Record(rco::kTypePage, pages[i], d, names, path, {"name", "widgets"});
        std::vector<rco::Entry> widgets;
        const Json& list = List(pages[i], "widgets");
        for (size_t k = 0; k < list.size(); ++k)
            widgets.push_back(Widget(list[k], d, names, path + "/widgets/" + std::to_string(k), 0));
        d.pages.push_back(w.Take(name, std::move(widgets)));
    }
    for (size_t i = 0; i < anims.size(); ++i) {
        const std::string path = "/anims/" + std::to_string(i);
        std::vector<rco::Entry> actions;
        const Json& list = List(anims[i], "actions");
        for (size_t k = 0; k < list.size(); ++k) {
            const std::string at = path + "/actions/" + std::to_string(k);
            if (!list[k].is_object()) throw Failure{at, "expected an action"};
            // Actions share Record and SetField with widgets, so references and numbers follow the
            // same rules. The `true` makes EntryType refuse a widget type given by name.
            const uint16_t type = EntryType(Member(list[k], "type", at), at + "/type", true);
            actions.push_back(Record(type, list[k], d, names, at, {"type", "name"}).Take(OptionalName(list[k], at)));
        }
        // The record of the animation itself gets no fields from the description: just its name
        // and its actions are used.
        d.anims.push_back(rco::RecordWriter(rco::kTypeAnim).Take(Name(anims[i], path), std::move(actions)));
    }
}

// A new file renamed into place: nothing at the name is written through or cut short.
bool WriteFile(const fs::path& path, const void* data, size_t size) {
    return HostFile::Replace(path.string(), data, size) == 0;
}

}  // namespace

// Exits with 2 for wrong arguments, 1 for a failure and 0 when all is written. The container is
// complete in memory before the output is touched, so a faulty description leaves an earlier
// output as it was.
int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--depfile")) {
        std::fprintf(stderr, "usage: rcobuild <description.json> <output.rco> [--depfile <file>]\n");
        return 2;
    }
    const fs::path description = argv[1];
    const fs::path output = argv[2];
    std::ifstream in(description);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", description.c_str());
        return 1;
    }
    // For a description given as a bare file name the parent path is empty, and asset names are
    // then relative to the current folder.
    Reader files(description.parent_path());
    rco::Written written;
    try {
        const Json root = Json::parse(in);
        const rco::Description d = Describe(root, files);
        std::string error;
        // The writer gives its reason as text without a JSON path. Throwing it as a Failure sends
        // it through the same report as the errors of the description.
        if (!rco::Write(d, &written, &error)) throw Failure{"", error};
    } catch (const Json::parse_error& e) {
        std::fprintf(stderr, "%s: %s\n", description.c_str(), e.what());
        return 1;
    } catch (const Failure& f) {
        std::fprintf(stderr, "%s: %s: %s\n", description.c_str(), f.path.empty() ? "/" : f.path.c_str(),
                     f.message.c_str());
        return 1;
    }
    if (!WriteFile(output, written.file.data(), written.file.size())) {
        std::fprintf(stderr, "%s: cannot write\n", output.c_str());
        return 1;
    }
    if (argc == 5) {
        // Forms a Make rule such as "out.rco: /a/x.png /a/y.png". The target is spelt as it was
        // given on the command line, while the files read are absolute. They come sorted from the
        // set, so the depfile is the same however the entries are ordered.
        std::string deps = output.string() + ":";
        for (const std::string& f : files.Files()) deps += " " + f;
        deps += "\n";
        // The container is already in place at this point; failing here still returns 1, so a
        // build does not go on without its dependency list.
        if (!WriteFile(argv[4], deps.data(), deps.size())) {
            std::fprintf(stderr, "%s: cannot write\n", argv[4]);
            return 1;
        }
    }
    return 0;
}
