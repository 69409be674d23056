// Anthy, loaded when the conversion kit first starts its engine rather than with the host: the
// library and its dictionary would otherwise be mapped at every start of every program, and
// most never convert a word. The functions the engine calls are defined here under the
// library's own names (hidden, so they stand in for nothing outside the host) and pass each
// call on; without the library the start fails as a failed anthy_init does.
#include <anthy/anthy.h>

#include "huxhost/kernel/LateLibrary.h"

namespace {

struct Library {
    int (*init)() = nullptr;
    int (*setPersonality)(const char*) = nullptr;
    anthy_context_t (*createContext)() = nullptr;
    void (*releaseContext)(anthy_context_t) = nullptr;
    int (*setEncoding)(anthy_context_t, int) = nullptr;
    int (*setString)(anthy_context_t, const char*) = nullptr;
    void (*resizeSegment)(anthy_context_t, int, int) = nullptr;
    int (*getStat)(anthy_context_t, anthy_conv_stat*) = nullptr;
    int (*getSegmentStat)(anthy_context_t, int, anthy_segment_stat*) = nullptr;
    int (*getSegment)(anthy_context_t, int, int, char*, int) = nullptr;
    bool loaded = false;
};

using LateLibrary::Find;

const Library& Lib() {
    static const Library lib = LateLibrary::Load<Library>(HUX_ANTHY_SONAME, [](void* handle, Library& table) {
        return Find(handle, "anthy_init", &table.init) && Find(handle, "anthy_set_personality", &table.setPersonality) &&
               Find(handle, "anthy_create_context", &table.createContext) &&
               Find(handle, "anthy_release_context", &table.releaseContext) &&
               Find(handle, "anthy_context_set_encoding", &table.setEncoding) &&
               Find(handle, "anthy_set_string", &table.setString) &&
               Find(handle, "anthy_resize_segment", &table.resizeSegment) &&
               Find(handle, "anthy_get_stat", &table.getStat) &&
               Find(handle, "anthy_get_segment_stat", &table.getSegmentStat) &&
               Find(handle, "anthy_get_segment", &table.getSegment);
    });
    return lib;
}

}  // namespace

// Everything but the start comes after a successful anthy_init, with a context it made.
extern "C" {

int anthy_init() { return Lib().loaded ? Lib().init() : -1; }

int anthy_set_personality(const char* name) { return Lib().loaded ? Lib().setPersonality(name) : -1; }

anthy_context_t anthy_create_context() { return Lib().loaded ? Lib().createContext() : nullptr; }

void anthy_release_context(anthy_context_t context) { Lib().releaseContext(context); }

int anthy_context_set_encoding(anthy_context_t context, int encoding) { return Lib().setEncoding(context, encoding); }

int anthy_set_string(anthy_context_t context, const char* text) { return Lib().setString(context, text); }

void anthy_resize_segment(anthy_context_t context, int segment, int delta) {
    Lib().resizeSegment(context, segment, delta);
}

int anthy_get_stat(anthy_context_t context, anthy_conv_stat* stat) { return Lib().getStat(context, stat); }

int anthy_get_segment_stat(anthy_context_t context, int segment, anthy_segment_stat* stat) {
    return Lib().getSegmentStat(context, segment, stat);
}

int anthy_get_segment(anthy_context_t context, int segment, int candidate, char* buffer, int size) {
    return Lib().getSegment(context, segment, candidate, buffer, size);
}

}  // extern "C"
