// The framework's containers: strings, growable arrays, lists, ordered maps and reference
// pointers. None of them locks; a container shared between threads is guarded by its owner.
#pragma once

#include "hux/List.h"
#include "hux/Map.h"
#include "hux/RefPtr.h"
#include "hux/String.h"
#include "hux/Vector.h"
