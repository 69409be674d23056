#include "EngineInherited.h"

#include <cstring>

#include "EngineBudget.h"

namespace EngineInherited {

int Slot(const char* name) {
    // Asked of every inherited property an element looks up: one character tells the candidate,
    // one comparison confirms it.
    auto is = [name](const char* candidate, int slot) { return std::strcmp(name, candidate) == 0 ? slot : -1; };
    switch (name[0]) {
    case 't':
        if (std::strncmp(name, "text-", 5) != 0) return -1;
        switch (name[5]) {
        case 't': return is("text-transform", 0);
        case 'i': return is("text-indent", 1);
        case 'd': return is("text-decoration", 2);
        case 'a': return is("text-align", 3);
        default: return -1;
        }
    case 'w': return is("white-space", 4);
    case 'v': return name[1] == 'i' ? is("visibility", 5) : is("vertical-align", 6);
    case 'l': return is("line-height", 7);
    case 'f':
        if (std::strncmp(name, "font-", 5) != 0) return -1;
        switch (name[5]) {
        case 's': return is("font-style", 8);
        case 'f': return is("font-family", 9);
        case 'w': return is("font-weight", 10);
        default: return -1;
        }
    default: return -1;
    }
}

bool Loading() { return EngineBudget::Loading(); }

}  // namespace EngineInherited
