#include "EngineInherited.h"

#include <cstring>

#include "EngineBudget.h"

namespace EngineInherited {

int Slot(const char* name) {
    auto is = [name](const char* other) { return std::strcmp(name, other) == 0; };
    switch (name[0]) {
    case 't':
        return is("text-transform") ? 0 : is("text-indent") ? 1 : is("text-decoration") ? 2 : is("text-align") ? 3 : -1;
    case 'w':
        return is("white-space") ? 4 : -1;
    case 'v':
        return is("visibility") ? 5 : is("vertical-align") ? 6 : -1;
    case 'l':
        return is("line-height") ? 7 : -1;
    case 'f':
        return is("font-style") ? 8 : is("font-family") ? 9 : is("font-weight") ? 10 : -1;
    default:
        return -1;
    }
}

bool Loading() { return EngineBudget::Loading(); }

}  // namespace EngineInherited
