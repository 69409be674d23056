// Navigation of the entry tree, name lookup through the hashes and references to entries.
// Everything answers from the index built at open.
#include <cstring>
#include <vector>

#include "framework/ResourceLookup.h"
#include "hux/ResourceContainer.h"

using namespace ResourceResult;

namespace {

// Answers navigation and lookup questions by turning an entry pointer into a node number of the
// container's index, following the index, and turning the node found back into a pointer with
// EntryAt. Calls that take only an entry get their container from ResourceFind, while those that
// take a container look the entry up in it with NodeOf. Table lookups by name settle the table
// first, then probe a hash, then scan the table's children, so a name the hash misses can still be
// found. Failing calls that return an entry go through Fail, which clears the caller's pointer.
constexpr uint32_t kNone = ResourceNode::kNone;

// Passes the code through so a failing call is a single return statement. It accepts a null `out`,
// which lets callers test the container and `out` in one condition.
template <typename T>
int Fail(int code, T** out) {
    if (out != nullptr) *out = nullptr;
    return code;
}

// One neighbour of an entry, by the index's link; `none` when there is no such neighbour.
template <uint32_t ResourceNode::*kLink>
int Neighbour(const ResourceEntry* entry, ResourceEntry** out, int none) {
    // Without a place for the answer the caller gets the same code as for a missing neighbour.
    if (out == nullptr) return none;
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    // An entry that ResourceFind cannot place and a link that ends here both give `none`, so the
    // code alone does not tell them apart.
    if (c == nullptr || c->m_nodes[node].*kLink == kNone) return Fail(none, out);
    *out = c->EntryAt(c->m_nodes[node].*kLink);
    return kOk;
}

// The hash of a table type; types without their own use the page hash.
uint32_t HashField(uint32_t tableType) {
    const uint32_t field = rco::HashHeaderField(tableType);
    return field != 0 ? field : rco::header::kHashPages;
}

// A node without a name matches nothing, not even an empty string. `name` must not be null because
// strcmp reads it, which is why FindEntry, FindChild and FindInPageHash test it first.
bool NameIs(const ResourceContainerImpl* c, uint32_t node, const char* name) {
    const char* own = c->NameOf(node);
    return own != nullptr && std::strcmp(own, name) == 0;
}

}  // namespace

uint32_t ResourceHashFindEntry(const ResourceContainerImpl* c, const char* name, uint32_t tableType) {
    // Part 0 of 1 makes the whole section one hash. Its slots hold image offsets of entries, which
    // the lambda turns into nodes.
    return ResourceHashFind(c, HashField(tableType), 0, 1, name, [&](uint32_t offset) {
        const uint32_t node = c->NodeAtOffset(offset);
        // Different names can share a bucket, so the name itself decides. Returning kNone for a
        // mismatch, or for an offset without a node, sends the probe on to the next slot.
        return node != kNone && NameIs(c, node, name) ? node : kNone;
    });
}

// `result` is written on every path, so callers may pass an uninitialised int, and it must not be
// null.
uint32_t ResourceTableNode(const ResourceContainerImpl* c, uint32_t tableType, int* result) {
    const uint32_t field = rco::TableHeaderField(tableType);
    if (field == 0) {
        *result = kBadTableType;
        return kNone;
    }
    // The header word is the table's image offset. The absent mark is tested before the lookup so
    // that it is not taken for the offset of an entry.
    const uint32_t offset = c->Word(field);
    uint32_t node = offset == rco::kAbsentTable ? kNone : c->NodeAtOffset(offset);
    // A table is a child of the root of its own kind, so no two tables share entries and what
    // one table attaches to its entries no other reads as its own.
    uint16_t type = 0;
    if (node != kNone) c->Image().U16At(c->m_nodes[node].offset + rco::entry::kType, &type);
    // Node 0 is the root, so owner 0 means a direct child of it. The kind is the high byte of the
    // type: 0x1203 and 0x1200 would match because both mask to 0x1200, while 0x1303 would not.
    // kNone must be ruled out first, as it is no index into m_nodes.
    if (node != kNone && (c->m_nodes[node].owner != 0 || (type & 0xFF00) != (tableType & 0xFF00))) node = kNone;
    *result = node == kNone ? kNoData : kOk;
    return node;
}

// The children of a node lie side by side in m_children from firstChild on, so this is a linear
// scan in child order, and among equal names the first wins. `parent` is used as an index
// unchecked and must be a real node.
uint32_t ResourceChildNamed(const ResourceContainerImpl* c, uint32_t parent, const char* name) {
    const ResourceNode& p = c->m_nodes[parent];
    for (uint32_t i = 0; i < p.allChildren; ++i) {
        const uint32_t child = c->m_children[p.firstChild + i];
        if (NameIs(c, child, name)) return child;
    }
    return kNone;
}

// Entries.

bool ResourceIsWidgetEntry(const ResourceEntry* entry) {
    uint32_t node;
    const ResourceContainerImpl* c = ResourceFind(entry, &node);
    int result;
    const uint32_t table = c != nullptr ? ResourceTableNode(c, rco::kTypePageTable, &result) : kNone;
    // The page table itself is not a widget entry, and the walk up below would accept it on its
    // first step. `result` is ignored, since a missing table simply means false.
    if (table == kNone || node == table) return false;
    uint16_t type = 0;
    c->Image().U16At(c->m_nodes[node].offset + rco::entry::kType, &type);
    // Entries of another kind are refused even when they sit somewhere under the page table.
    if ((type & 0xFF00) != (rco::kTypePageTable & 0xFF00)) return false;
    // The index is at most a few dozen levels deep.
    for (uint32_t at = node; at != kNone; at = c->m_nodes[at].owner)
        if (at == table) return true;
    // The walk passed the topmost entry without meeting the page table.
    return false;
}

// True only for direct children, since just one owner link is compared; a grandchild of the table
// gives false. An unknown entry leaves `table` at kNone, which stops the test before m_nodes is
// indexed.
bool ResourceIsTableChild(const ResourceEntry* entry, uint32_t tableType) {
    uint32_t node;
    const ResourceContainerImpl* c = ResourceFind(entry, &node);
    int result;
    const uint32_t table = c != nullptr ? ResourceTableNode(c, tableType, &result) : kNone;
    return table != kNone && c->m_nodes[node].owner == table;
}

// Visits the entry itself, then each child with everything below it: for A with children B and C,
// and D under B, the order is A, B, D, C. A visitor that returns 0 ends the whole walk with 0. The
// result is 1 when the walk runs to its end, and also when there is nothing to walk or no visitor.
int ResourceWalk(ResourceEntry* entry, int (*visit)(ResourceEntry*, void*), void* user) {
    uint32_t node;
    const ResourceContainerImpl* c = ResourceFind(entry, &node);
    if (c == nullptr || visit == nullptr) return 1;
    // Each level keeps its node and the next child to visit; the index bounds the depth.
    struct Level {
        uint32_t node;
        uint32_t next;
    };
    std::vector<Level> levels;
    if (visit(c->EntryAt(node), user) == 0) return 0;
    levels.push_back({node, 0});
    while (!levels.empty()) {
        Level& level = levels.back();
        const ResourceNode& n = c->m_nodes[level.node];
        // All children of this level are done, so the walk goes back to the level above, whose
        // `next` already points at the following child.
        if (level.next == n.allChildren) {
            levels.pop_back();
            continue;
        }
        // `next` must advance before the push_back below, which may move the vector's storage and
        // leave `level` dangling.
        const uint32_t child = c->m_children[n.firstChild + level.next++];
        if (visit(c->EntryAt(child), user) == 0) return 0;
        levels.push_back({child, 0});
    }
    return 1;
}

int ResourceEntry::GetFirstChild(const ResourceEntry* entry, ResourceEntry** out) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    // Childlessness is judged by allChildren. When it is 0 there is no valid slot at firstChild,
    // so m_children must not be read.
    if (c == nullptr || out == nullptr || c->m_nodes[node].allChildren == 0) return Fail(kNoChild, out);
    *out = c->EntryAt(c->m_children[c->m_nodes[node].firstChild]);
    return kOk;
}

int ResourceEntry::GetLastChild(const ResourceEntry* entry, ResourceEntry** out) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    if (c == nullptr || out == nullptr || c->m_nodes[node].allChildren == 0) return Fail(kNoChild, out);
    // The last child is counted by allChildren, not by the childCount that limits GetChildAt. With
    // firstChild 10 and allChildren 3 it is m_children[12].
    const ResourceNode& n = c->m_nodes[node];
    *out = c->EntryAt(c->m_children[n.firstChild + n.allChildren - 1]);
    return kOk;
}

int ResourceEntry::GetNextSibling(const ResourceEntry* entry, ResourceEntry** out) {
    return Neighbour<&ResourceNode::next>(entry, out, kNoNext);
}

int ResourceEntry::GetPrevSibling(const ResourceEntry* entry, ResourceEntry** out) {
    return Neighbour<&ResourceNode::previous>(entry, out, kNoPrevious);
}

// Follows the `parent` link, which the index keeps apart from the `owner` link that the table
// tests use.
int ResourceEntry::GetParent(const ResourceEntry* entry, ResourceEntry** out) {
    return Neighbour<&ResourceNode::parent>(entry, out, kNoParent);
}

// Reads the type from the image on each call. An unknown entry gives 0.
uint16_t ResourceEntry::GetType(const ResourceEntry* entry) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    uint16_t type = 0;
    if (c != nullptr) c->Image().U16At(c->m_nodes[node].offset + rco::entry::kType, &type);
    return type;
}

const void* ResourceEntry::GetData(const ResourceEntry* entry) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    // kNone marks an entry without data, so null can mean either that or an unknown entry.
    // Otherwise the result points straight into the image and is not a copy.
    if (c == nullptr || c->m_nodes[node].data == kNone) return nullptr;
    return c->m_image + c->m_nodes[node].data;
}

void** ResourceEntry::GetAttachedObject(const ResourceEntry* entry) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    // The caller gets the address of the node's slot, so it can both read and replace the attached
    // pointer. Null means the entry is unknown, not that nothing is attached.
    return c != nullptr ? &c->m_attached[node] : nullptr;
}

uint32_t ResourceEntry::GetChildCount(const ResourceEntry* entry) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    return c != nullptr ? c->m_nodes[node].childCount : 0;
}

int ResourceEntry::HasChildren(const ResourceEntry* entry) {
    uint32_t node;
    ResourceContainerImpl* c = ResourceFind(entry, &node);
    // Tests allChildren, like GetFirstChild, and not the childCount that GetChildCount returns.
    return c != nullptr && c->m_nodes[node].allChildren != 0 ? 1 : 0;
}

// The container's tree.

int ResourceContainer::GetRoot(ResourceContainer* container, ResourceEntry** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    ResourceContainerImpl* c = Impl(container);
    // The node count comes first, since an empty index has no node 0 whose type could be read.
    if (c->m_nodeCount == 0 || ResourceEntry::GetType(c->EntryAt(0)) != rco::kTypeRoot) return Fail(kBadRoot, out);
    *out = c->EntryAt(0);
    return kOk;
}

int ResourceContainer::GetTable(ResourceContainer* container, uint32_t tableType, ResourceEntry** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    ResourceContainerImpl* c = Impl(container);
    int result;
    const uint32_t node = ResourceTableNode(c, tableType, &result);
    // Passes on whether the type has no table or this container lacks it.
    if (node == kNone) return Fail(result, out);
    *out = c->EntryAt(node);
    return kOk;
}

const char* ResourceContainer::GetEntryName(ResourceContainer* container, const ResourceEntry* entry) {
    if (container == nullptr) return nullptr;
    ResourceContainerImpl* c = Impl(container);
    // The entry is looked up in the given container only, so one that NodeOf does not find there
    // has no name here.
    const uint32_t node = c->NodeOf(entry);
    return node == kNone ? nullptr : c->NameOf(node);
}

const char* ResourceContainer::GetLabelNames(ResourceContainer* container) {
    if (container == nullptr) return nullptr;
    // Handed out only when its last name ends inside it, so a walk over the names stays there.
    ResourceContainerImpl* c = Impl(container);
    const ResourceSpan& labels = c->m_labels;
    // The size must be known to be non-zero before the last byte is read, because size - 1 would
    // wrap for an empty section.
    if (!labels.present || labels.size == 0 || c->m_image[labels.offset + labels.size - 1] != 0) return nullptr;
    return reinterpret_cast<const char*>(c->m_image + labels.offset);
}

int ResourceContainer::GetChildAt(ResourceContainer* container, const ResourceEntry* entry, uint32_t index,
                                  ResourceEntry** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    ResourceContainerImpl* c = Impl(container);
    const uint32_t node = c->NodeOf(entry);
    // An entry without children gives kNoChild whatever the index is; kBadIndex is reported only
    // when there are children.
    if (node == kNone || c->m_nodes[node].allChildren == 0) return Fail(kNoChild, out);
    const ResourceNode& n = c->m_nodes[node];
    if (index >= n.childCount) return Fail(kBadIndex, out);
    *out = c->EntryAt(c->m_children[n.firstChild + index]);
    return kOk;
}

int ResourceContainer::FindEntry(ResourceContainer* container, const char* name, uint32_t tableType,
                                 ResourceEntry** out, const void** data) {
    // Cleared before the other checks, so every failure leaves the optional data pointer null.
    if (data != nullptr) *data = nullptr;
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    if (name == nullptr) return Fail(kNotFound, out);
    ResourceContainerImpl* c = Impl(container);
    int result;
    const uint32_t table = ResourceTableNode(c, tableType, &result);
    if (table == kNone) return Fail(result, out);
    if (c->m_nodes[table].allChildren == 0) return Fail(kNotFound, out);
    uint32_t node = ResourceHashFindEntry(c, name, tableType);
    // A miss in the hash is not final, so the table's own children are compared one by one.
    if (node == kNone) node = ResourceChildNamed(c, table, name);
    if (node == kNone) return Fail(kNotFound, out);
    *out = c->EntryAt(node);
    // The call still succeeds when the entry has no data, so `*data` may be null with kOk.
    if (data != nullptr) *data = ResourceEntry::GetData(*out);
    return kOk;
}

int ResourceContainer::FindChild(ResourceContainer* container, const ResourceEntry* entry, const char* name,
                                 ResourceEntry** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    ResourceContainerImpl* c = Impl(container);
    const uint32_t parent = c->NodeOf(entry);
    if (parent == kNone || c->m_nodes[parent].allChildren == 0) return Fail(kNoChild, out);
    if (name == nullptr) return Fail(kNotFound, out);
    // The parent's own type picks the hash, and HashField turns types without one to the page
    // hash.
    uint32_t node = ResourceHashFindEntry(c, name, ResourceEntry::GetType(entry));
    if (node == kNone) node = ResourceChildNamed(c, parent, name);
    if (node == kNone) return Fail(kNotFound, out);
    *out = c->EntryAt(node);
    return kOk;
}

// Asks the hash alone, with no scan behind it, so an entry that the hash does not list is not
// found.
int ResourceContainer::FindInPageHash(ResourceContainer* container, const char* name, ResourceEntry** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    ResourceContainerImpl* c = Impl(container);
    const uint32_t node = name != nullptr ? ResourceHashFindEntry(c, name, rco::kTypePageTable) : kNone;
    if (node == kNone) return Fail(kNotFound, out);
    *out = c->EntryAt(node);
    return kOk;
}

int ResourceContainer::FindImage(ResourceContainer* container, const char* name, ResourceEntry** out) {
    return FindEntry(container, name, rco::kTypePictureTable, out, nullptr);
}

int ResourceContainer::FindModel(ResourceContainer* container, const char* name, ResourceEntry** out) {
    return FindEntry(container, name, rco::kTypeModelTable, out, nullptr);
}

int ResourceContainer::FindSound(ResourceContainer* container, const char* name, ResourceEntry** out) {
    return FindEntry(container, name, rco::kTypeSoundTable, out, nullptr);
}

// Goes through FindChild instead of FindEntry, so a page table without children gives kNoChild
// where FindEntry would give kNotFound.
int ResourceContainer::FindPage(ResourceContainer* container, const char* name, ResourceEntry** out) {
    ResourceEntry* table;
    const int result = GetTable(container, rco::kTypePageTable, &table);
    if (result != kOk) return Fail(result, out);
    return FindChild(container, table, name, out);
}

int ResourceContainer::GetFirstPage(ResourceContainer* container, ResourceEntry** out) {
    ResourceEntry* table;
    const int result = GetTable(container, rco::kTypePageTable, &table);
    if (result != kOk) return Fail(result, out);
    // A null `out` is first noticed here and therefore gives kNoChild, not kWrongType.
    return ResourceEntry::GetFirstChild(table, out);
}

int ResourceContainer::GetPageAt(ResourceContainer* container, uint32_t index, ResourceEntry** out) {
    ResourceEntry* table;
    const int result = GetTable(container, rco::kTypePageTable, &table);
    if (result != kOk) return Fail(result, out);
    return GetChildAt(container, table, index, out);
}

int ResourceContainer::GetFlags(ResourceContainer* container, uint32_t* out) {
    if (out != nullptr) *out = 0;
    // The order matters: Impl is used only after the null test, and the header word is read only
    // when there is an image.
    if (container == nullptr || Impl(container)->m_image == nullptr || out == nullptr) return kWrongType;
    *out = Impl(container)->Word(rco::header::kFlags);
    return kOk;
}

int ResourceContainer::GetVersion(ResourceContainer* container, uint32_t* out) {
    if (out != nullptr) *out = 0;
    if (container == nullptr || Impl(container)->m_image == nullptr || out == nullptr) return kWrongType;
    *out = Impl(container)->Word(rco::header::kVersion);
    return kOk;
}

// References.

int ResourceReadRef(const ResourceRef* ref, uint16_t* type, uint32_t* offset) {
    // `type` and `offset` stay unset in this case, so callers must test the result before using
    // them.
    if (ref == nullptr) return kNullRef;
    ResourceRef copy;
    std::memcpy(&copy, ref, sizeof copy);  // records place references at any address
    *type = copy.type;
    *offset = copy.offset;
    // One missing half is enough to make a reference empty.
    if (copy.type == rco::ref::kNoType || copy.offset == rco::ref::kNoOffset) return kEmptyRef;
    return kOk;
}

int ResourceContainer::ResolveRef(ResourceContainer* container, const ResourceRef* ref, ResourceEntry** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    uint16_t type;
    uint32_t offset;
    const int result = ResourceReadRef(ref, &type, &offset);
    if (result != kOk) return Fail(result, out);
    // An event text is a string in its own section and not an entry, so it gets its own code;
    // GetRefData can read it.
    if (type == rco::ref::kEventText) return Fail(kEventTextRef, out);
    if (type < rco::ref::kText || type > rco::ref::kOther || type == 0x405 || type == 0x406)
        return Fail(kBadArgument, out);
    ResourceContainerImpl* c = Impl(container);
    // The offset must be one at which the index knows an entry.
    const uint32_t node = c->NodeAtOffset(offset);
    if (node == kNone) return Fail(kNotFound, out);
    *out = c->EntryAt(node);
    return kOk;
}

int ResourceContainer::GetRefData(ResourceContainer* container, const ResourceRef* ref, const void** out) {
    if (container == nullptr || out == nullptr) return Fail(kWrongType, out);
    uint16_t type;
    uint32_t offset;
    const int result = ResourceReadRef(ref, &type, &offset);
    if (result != kOk) return Fail(result, out);
    ResourceContainerImpl* c = Impl(container);
    if (type == rco::ref::kEventText) {
        // An event text must end inside its section.
        const ResourceSpan& events = c->m_events;
        // The offset is checked before the subtraction, which would otherwise wrap. With size 100
        // and offset 90, memchr searches the last 10 bytes for the ending zero.
        if (!events.present || offset >= events.size ||
            std::memchr(c->m_image + events.offset + offset, 0, events.size - offset) == nullptr)
            return Fail(kNotFound, out);
        *out = c->m_image + events.offset + offset;
        return kOk;
    }
    // A text reference carries a row index instead of an entry offset; GetTextByRef handles it.
    if (type == rco::ref::kText) return Fail(kBadArgument, out);
    ResourceEntry* entry;
    const int resolved = ResolveRef(container, ref, &entry);
    if (resolved != kOk) return Fail(resolved, out);
    *out = ResourceEntry::GetData(entry);
    // Unlike FindEntry, an entry without data counts as a failure here.
    return *out != nullptr ? kOk : kNoData;
}
