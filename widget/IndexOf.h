// Position of the first element equal to value, or -1.
#pragma once
#include <cstdint>

#include "hux/Vector.h"

template <class T>
int32_t IndexOf(const Vector<T>& elements, const T& value) {
    for (int32_t i = 0; i < elements.Count(); ++i) {
        if (elements[i] == value) return i;
    }
    return -1;
}
