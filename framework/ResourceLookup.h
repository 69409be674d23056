// Lookups shared by the reader's calls: tables, name hashes, children by name, references.
#pragma once
#include <cstdint>

#include "framework/ResourceIndex.h"

// Searches part `part` of `parts` of the hash at `hashField`: from the name's bucket up to the
// part's end, then from its start; an empty slot ends the search. `match` turns a slot's value
// into a result or ResourceNode::kNone. Returns the first result, or kNone.
template <typename Match>
uint32_t ResourceHashFind(const ResourceContainerImpl* c, uint32_t hashField, uint32_t part, uint32_t parts,
                          const char* name, Match&& match) {
    const ResourceSpan hash = c->SectionInImage(hashField);
    if (!hash.present || parts == 0 || part >= parts) return ResourceNode::kNone;
    const uint32_t slots = hash.size / 4 / parts;
    if (slots == 0) return ResourceNode::kNone;
    const uint32_t first = part * slots;
    const uint32_t bucket = rco::ResourceNameHash(name, slots);
    for (uint32_t i = 0; i < slots; ++i) {
        const uint32_t value = c->Word(hash.offset + (first + (bucket + i) % slots) * 4);
        if (value == 0) return ResourceNode::kNone;
        const uint32_t found = match(value);
        if (found != ResourceNode::kNone) return found;
    }
    return ResourceNode::kNone;
}

// The node of an entry of that table type's hash with this name, or kNone.
uint32_t ResourceHashFindEntry(const ResourceContainerImpl* c, const char* name, uint32_t tableType);
// The node of a table; kNone with -101 or -102 in `result`.
uint32_t ResourceTableNode(const ResourceContainerImpl* c, uint32_t tableType, int* result);
// The first child of `parent` with this name, or kNone.
uint32_t ResourceChildNamed(const ResourceContainerImpl* c, uint32_t parent, const char* name);
// Reads a reference at any address: 0, -107 null or -108 empty.
int ResourceReadRef(const ResourceRef* ref, uint16_t* type, uint32_t* offset);
