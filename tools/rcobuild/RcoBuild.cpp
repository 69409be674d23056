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
//   "script": "<compiled script image>"
// }
//
// Files are named relative to the description. Texts are written UTF-16. The same input gives
// the same bytes. Errors name the description and the JSON path of what is wrong.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "script/JsImage.h"
#include "tools/rcowriter/RcoWriter.h"

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

struct Failure {
    std::string path;
    std::string message;
};

class Reader {
public:
    explicit Reader(fs::path folder) : m_folder(std::move(folder)) {}

    // `what` names the entry the file is for, in the message for a file too large to hold.
    rco::Bytes File(const Json& value, const std::string& path, const std::string& what) {
        if (!value.is_string()) throw Failure{path, "expected a file name"};
        const fs::path file = m_folder / value.get<std::string>();
        std::ifstream in(file, std::ios::binary);
        if (!in) throw Failure{path, "cannot read '" + file.string() + "'"};
        // Measured before reading: the container's sizes and offsets are 32-bit.
        std::error_code failed;
        const uintmax_t size = fs::file_size(file, failed);
        if (!failed && size > UINT32_MAX)
            throw Failure{path, what + " does not fit in a container: '" + file.string() + "' is " +
                                    std::to_string(size) + " bytes"};
        m_files.insert(fs::absolute(file).lexically_normal().string());
        return rco::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::set<std::string>& Files() const { return m_files; }

private:
    fs::path m_folder;
    std::set<std::string> m_files;
};

const Json& Member(const Json& object, const char* key, const std::string& path) {
    if (!object.is_object() || !object.contains(key)) throw Failure{path + "/" + key, "missing"};
    return object[key];
}

uint32_t Number(const Json& value, const std::string& path, uint32_t limit) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > limit)
        throw Failure{path, "expected a number from 0 to " + std::to_string(limit)};
    return value.get<uint32_t>();
}

std::string Name(const Json& item, const std::string& path) {
    const Json& name = Member(item, "name", path);
    if (!name.is_string() || name.get<std::string>().empty()) throw Failure{path + "/name", "expected a name"};
    return name.get<std::string>();
}

uint16_t Format(const Json& item, const std::string& path) {
    return item.contains("format") ? static_cast<uint16_t>(Number(item["format"], path + "/format", 0xFFFF)) : 0;
}

const Json& List(const Json& root, const char* key) {
    static const Json kEmpty = Json::array();
    if (!root.contains(key)) return kEmpty;
    if (!root[key].is_array()) throw Failure{std::string("/") + key, "expected a list"};
    return root[key];
}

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
        for (const auto& [language, rows] : texts.items()) {
            const std::string path = "/texts/" + language;
            size_t used = 0;
            int id = -1;
            try {
                id = std::stoi(language, &used);
            } catch (...) {
            }
            if (used != language.size() || id < 0 || id > 11) throw Failure{path, "expected a language id 0-11"};
            if (!rows.is_object()) throw Failure{path, "expected an object of texts"};
            rco::TextTable table;
            table.language = static_cast<uint16_t>(id);
            for (const auto& [name, text] : rows.items()) {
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
        if (channels.size() == 2) a.second = files.File(channels[1], path + "/channels/1", "entry '" + a.name + "'");
        d.sounds.push_back(std::move(a));
    }
    if (root.contains("script")) {
        rco::Bytes image = files.File(root["script"], "/script", "the script");
        JsImageLayout layout;
        if (!JsVerifyImage(image.data(), image.size(), &layout))
            throw Failure{"/script", "not a compiled script image the engine loads"};
        d.script = std::move(image);
    }
    return d;
}

bool WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

}  // namespace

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
    Reader files(description.parent_path());
    rco::Written written;
    try {
        const Json root = Json::parse(in);
        const rco::Description d = Describe(root, files);
        std::string error;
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
        std::string deps = output.string() + ":";
        for (const std::string& f : files.Files()) deps += " " + f;
        deps += "\n";
        if (!WriteFile(argv[4], deps.data(), deps.size())) {
            std::fprintf(stderr, "%s: cannot write\n", argv[4]);
            return 1;
        }
    }
    return 0;
}
