// The conversion kit's scripted engine over arbitrary dictionary and learning bytes, driven
// through an input-method session by a fixed event script. Input: a 16-bit little-endian
// dictionary length, the dictionary, then the bytes of the learned-words area.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "hux/Ime.h"
#include "huxhost/kernel/HostControl.h"
#include "huxhost/input/ImeKit.h"
#include "support/ImeStreamCallbacks.h"

namespace {

constexpr size_t kLearningSize = 15360;
// The learned words run from here to the end of the area: 15360 - 7168 leaves 8192 bytes for the
// input to fill.
constexpr size_t kWordsOffset = 0x1C00;

void* Allocate(void*, uint32_t size) { return std::malloc(size); }
void Free(void*, void* block) { std::free(block); }

struct Folder {
    std::string path;
    ~Folder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor when
        // the static folder goes at exit.
        std::filesystem::remove_all(path, ignored);
    }
};

// The static's initializer runs once, on the first call, so all inputs in a process share one
// folder and one engine choice. The data root has to be set before DeviceFolder is asked for the
// two paths.
const std::string& Root() {
    static const Folder root{[] {
        char pattern[] = "/tmp/huxfuzz-ime-XXXXXX";
        // mkdtemp replaces the X's in place, so on success pattern itself holds the new folder's
        // name.
        std::string made = ::mkdtemp(pattern) ? pattern : "/tmp/huxfuzz-ime";
        HostControl::SetDataRoot(made);
        std::filesystem::create_directories(HostControl::DeviceFolder("flash0:") + "/dic");
        std::filesystem::create_directories(HostControl::DeviceFolder("flash1:") + "/dic");
        ImeKitControl::UseEngine(ImeKitControl::Engine::kScripted);
        return made;
    }()};
    return root.path;
}

void Write(const std::string& path, const void* data, size_t size) {
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the session is created; opening it drops what the previous input left.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Root();
    if (size < 2) return 0;
    // The stated length is cut to the bytes that follow it: with size 5 and a length of 9, the
    // dictionary gets 3 bytes and the learned words none. The check above keeps size - 2 from
    // wrapping.
    const size_t dictionarySize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    Write(HostControl::DeviceFolder("flash0:") + "/dic/atokp.dic", data + 2, dictionarySize);
    std::string learning(kLearningSize, '\0');
    const size_t words = std::min(size - 2 - dictionarySize, kLearningSize - kWordsOffset);
    std::memcpy(learning.data() + kWordsOffset, data + 2 + dictionarySize, words);
    Write(HostControl::DeviceFolder("flash1:") + "/dic/atokl0.dat", learning.data(), learning.size());

    ImeParam param{};
    param.callbacks = ImeStreamCallbacks::With(Allocate, Free);
    param.prediction = 1;
    ImeSession* session = qorHuxImeCreate(&param);
    if (session == nullptr) return 0;
    const ImeOperations& o = session->operations;
    // かんじか, a one-byte letter, then every editing step.
    for (int code : {0x82A9, 0x82F1, 0x82B6, 0x82A9, 0x41}) o.AddChar(session, code);
    o.Convert(session);
    o.Next(session);
    o.Shrink(session);
    o.FocusRight(session);
    o.Grow(session);
    o.Previous(session);
    o.Process(session);
    char buffer[kImeCandidateSize];
    int a, b, c, d, length;
    o.GetComposition(session, buffer, sizeof buffer, &a, &b);
    o.GetTexts(session, sizeof buffer, buffer, &a, sizeof buffer, buffer, &b, &c, &d);
    for (int i = 0; i < 4; ++i) o.GetCandidate(session, i, buffer, &length);
    o.Commit(session, 0);
    o.AddChar(session, 0x82A9);
    o.Process(session);
    int32_t* lengths = nullptr;
    char* texts = nullptr;
    o.GetPredictions(session, &a, &lengths, &texts);
    // Allocate is malloc, so lists made through the callbacks go back with free; starting from
    // null makes this harmless if the call sets neither.
    std::free(lengths);
    std::free(texts);
    o.SelectPrediction(session, 0);
    o.Backspace(session);
    o.Process(session);
    qorHuxImeDestroy(session, 0, nullptr, nullptr);
    return 0;
}
