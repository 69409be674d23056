/*
 * The base primitive draws nothing and returns 1 to say so.
 */
#include "hux/Prim.h"

int PhPrim::Draw(const PhWidget*, const Vector4*) { return 1; }
