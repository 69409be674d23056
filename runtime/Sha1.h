// Internal: which SHA-1 block function runs. Tests force the plain one, so that it is checked
// on processors that have the SHA instructions too.
#pragma once

enum class Sha1Blocks { kBest, kPlain };

void Sha1UseBlocks(Sha1Blocks which);
