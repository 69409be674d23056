// Ordered map as a red-black tree with a header node. The header (nil byte 1, black) holds the
// root as its parent, the smallest node as its left and the largest as its right, and stands for
// every missing child, so a leaf's children and the root's parent are the header; it is also the
// end of iteration. Nodes are freed without recursion; only the copy recurses, to the height.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "hux/ContainerAllocator.h"
#include "hux/String.h"

namespace hux {

// Key order: integers by their own type, pointers as unsigned addresses, String8 by unsigned bytes.
template <class K>
struct MapKeyLess {
    bool operator()(const K& a, const K& b) const {
        if constexpr (std::is_pointer_v<K>) {
            return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
        } else {
            return a < b;
        }
    }
};

template <>
struct MapKeyLess<String8> {
    bool operator()(const String8& a, const String8& b) const {
        return std::strcmp(a.CStr(), b.CStr()) < 0;
    }
};

}  // namespace hux

template <class K, class V, class Alloc = hux::Heap2Allocator, class Less = hux::MapKeyLess<K>>
class Map {
public:
    static constexpr uint8_t kBlack = 0;
    static constexpr uint8_t kRed = 1;

    struct Node {
        Node() {}
        ~Node() {}
        Node* parent;
        Node* left;
        Node* right;
        union {
            K key;  // key and value are not constructed in the header
        };
        union {
            V value;
        };
        uint8_t colour;
        uint8_t nil;
    };

    struct InsertResult {
        Node* node;     // the key's node; null when a new node could not be allocated
        bool inserted;
    };

    // Allocates the header; should that fail, the map stays empty and the next insertion retries.
    Map() { EnsureHeader(); }
    Map(const Map& source) {
        if (!EnsureHeader() || source.m_count == 0) return;
        Node* root = CopySubtree(source.Root(), m_header);
        if (root == nullptr) return;  // no storage: the copy stays empty
        m_header->parent = root;
        m_header->left = Leftmost(root);
        m_header->right = Rightmost(root);
        m_count = source.m_count;
    }
    Map& operator=(const Map&) = delete;
    ~Map() {
        Clear();
        if (m_header != nullptr) FreeNode(m_header);
    }

    int32_t Count() const { return m_count; }
    Node* Begin() const { return m_header != nullptr ? m_header->left : nullptr; }
    Node* End() const { return m_header; }

    // The key's node, or End().
    Node* Find(const K& key) const {
        if (m_header == nullptr) return nullptr;
        Node* node = m_header->parent;
        while (!node->nil) {
            if (m_less(key, node->key)) {
                node = node->left;
            } else if (m_less(node->key, key)) {
                node = node->right;
            } else {
                return node;
            }
        }
        return m_header;
    }

    InsertResult Insert(const K& key, const V& value) {
        if (!EnsureHeader()) return {nullptr, false};
        Node* parent = m_header;
        Node* node = m_header->parent;
        bool goLeft = true;
        while (!node->nil) {
            parent = node;
            if (m_less(key, node->key)) {
                goLeft = true;
                node = node->left;
            } else if (m_less(node->key, key)) {
                goLeft = false;
                node = node->right;
            } else {
                return {node, false};
            }
        }
        void* block = Alloc::Allocate(sizeof(Node));
        if (block == nullptr) return {nullptr, false};
        Node* fresh = new (block) Node;
        new (&fresh->key) K(key);
        new (&fresh->value) V(value);
        fresh->colour = kRed;
        fresh->nil = 0;
        fresh->left = m_header;
        fresh->right = m_header;
        fresh->parent = parent;
        if (parent == m_header) {
            m_header->parent = fresh;
            m_header->left = fresh;
            m_header->right = fresh;
        } else if (goLeft) {
            parent->left = fresh;
            if (parent == m_header->left) m_header->left = fresh;
        } else {
            parent->right = fresh;
            if (parent == m_header->right) m_header->right = fresh;
        }
        ++m_count;
        RebalanceAfterInsert(fresh);
        return {fresh, true};
    }

    // The key's value, inserted with a value-initialised V when absent. There is no way to report
    // missing storage here, so that ends the process rather than hand out a dangling reference.
    V& operator[](const K& key) {
        InsertResult result = Insert(key, V{});
        if (result.node == nullptr) std::abort();
        return result.node->value;
    }

    // Removes node (not End()); returns the new count.
    int32_t Erase(Node* z) {
        Unlink(z);
        FreeNode(z, Constructed::kKeyAndValue);
        return --m_count;
    }

    // Erases the key's node when present; returns the count.
    int32_t EraseKey(const K& key) {
        Node* node = Find(key);
        return node != nullptr && node != m_header ? Erase(node) : m_count;
    }

    // In-order successor; End() after the largest node.
    Node* Next(Node* node) const {
        if (!node->right->nil) return Leftmost(node->right);
        Node* parent = node->parent;
        while (!parent->nil && node == parent->right) {
            node = parent;
            parent = parent->parent;
        }
        return parent;
    }

    // Frees every node, walking down and freeing leaves, without recursion.
    void Clear() {
        if (m_header == nullptr) return;
        Node* node = m_header->left;
        while (!node->nil) {
            if (!node->left->nil) {
                node = node->left;
            } else if (!node->right->nil) {
                node = node->right;
            } else {
                Node* parent = node->parent;
                if (!parent->nil) {
                    if (parent->left == node) {
                        parent->left = m_header;
                    } else {
                        parent->right = m_header;
                    }
                }
                FreeNode(node, Constructed::kKeyAndValue);
                node = parent;
            }
        }
        ResetHeader();
        m_count = 0;
    }

private:
    enum class Constructed { kLinksOnly, kKeyAndValue };

    Node* Root() const { return m_header->parent; }

    static Node* Leftmost(Node* node) {
        while (!node->left->nil) node = node->left;
        return node;
    }
    static Node* Rightmost(Node* node) {
        while (!node->right->nil) node = node->right;
        return node;
    }
    static bool IsRed(const Node* node) { return node->colour == kRed; }

    bool EnsureHeader() {
        if (m_header != nullptr) return true;
        void* block = Alloc::Allocate(sizeof(Node));
        if (block == nullptr) return false;
        m_header = new (block) Node;
        m_header->nil = 1;
        m_header->colour = kBlack;
        ResetHeader();
        return true;
    }
    void ResetHeader() {
        m_header->parent = m_header;
        m_header->left = m_header;
        m_header->right = m_header;
    }

    static void FreeNode(Node* node, Constructed constructed = Constructed::kLinksOnly) {
        if (constructed == Constructed::kKeyAndValue) {
            node->key.~K();
            node->value.~V();
        }
        node->~Node();
        Alloc::Free(node);
    }

    // Copies the subtree at source under parent; null (with nothing left allocated) without storage.
    Node* CopySubtree(const Node* source, Node* parent) {
        void* block = Alloc::Allocate(sizeof(Node));
        if (block == nullptr) return nullptr;
        Node* node = new (block) Node;
        new (&node->key) K(source->key);
        new (&node->value) V(source->value);
        node->colour = source->colour;
        node->nil = 0;
        node->parent = parent;
        node->left = m_header;
        node->right = m_header;
        if (!source->left->nil && (node->left = CopySubtree(source->left, node)) == nullptr) {
            node->left = m_header;
            FreeCopied(node);
            return nullptr;
        }
        if (!source->right->nil && (node->right = CopySubtree(source->right, node)) == nullptr) {
            node->right = m_header;
            FreeCopied(node);
            return nullptr;
        }
        return node;
    }
    // Frees a partly built copy (its root's parent is not linked to it).
    void FreeCopied(Node* root) {
        Node* node = root;
        for (;;) {
            if (!node->left->nil) {
                node = node->left;
            } else if (!node->right->nil) {
                node = node->right;
            } else {
                Node* parent = node->parent;
                bool last = node == root;
                if (!last) (parent->left == node ? parent->left : parent->right) = m_header;
                FreeNode(node, Constructed::kKeyAndValue);
                if (last) return;
                node = parent;
            }
        }
    }

    // Puts child in node's place under node's parent (or as the root).
    void Replace(Node* node, Node* child) {
        Node* parent = node->parent;
        if (node == Root()) {
            m_header->parent = child;
        } else if (node == parent->left) {
            parent->left = child;
        } else {
            parent->right = child;
        }
    }

    void RotateLeft(Node* x) {
        Node* y = x->right;
        x->right = y->left;
        if (!y->left->nil) y->left->parent = x;
        y->parent = x->parent;
        Replace(x, y);
        y->left = x;
        x->parent = y;
    }
    void RotateRight(Node* x) {
        Node* y = x->left;
        x->left = y->right;
        if (!y->right->nil) y->right->parent = x;
        y->parent = x->parent;
        Replace(x, y);
        y->right = x;
        x->parent = y;
    }

    void RebalanceAfterInsert(Node* x) {
        while (x != Root() && IsRed(x->parent)) {
            Node* g = x->parent->parent;
            if (x->parent == g->left) {
                Node* uncle = g->right;
                if (IsRed(uncle)) {
                    x->parent->colour = kBlack;
                    uncle->colour = kBlack;
                    g->colour = kRed;
                    x = g;
                } else {
                    if (x == x->parent->right) {
                        x = x->parent;
                        RotateLeft(x);
                    }
                    x->parent->colour = kBlack;
                    g->colour = kRed;
                    RotateRight(g);
                }
            } else {
                Node* uncle = g->left;
                if (IsRed(uncle)) {
                    x->parent->colour = kBlack;
                    uncle->colour = kBlack;
                    g->colour = kRed;
                    x = g;
                } else {
                    if (x == x->parent->left) {
                        x = x->parent;
                        RotateRight(x);
                    }
                    x->parent->colour = kBlack;
                    g->colour = kRed;
                    RotateLeft(g);
                }
            }
        }
        Root()->colour = kBlack;
    }

    // Takes z out of the tree and restores the red-black rules. x (possibly the header) is the
    // node that moves into the removed position; its parent is tracked apart, because the
    // header's parent link is the root and must not change.
    void Unlink(Node* z) {
        Node* y = z;
        Node* x;
        Node* xParent;
        if (z->left->nil) {
            x = z->right;
        } else if (z->right->nil) {
            x = z->left;
        } else {
            y = Leftmost(z->right);
            x = y->right;
        }
        uint8_t removedColour = y->colour;
        if (y != z) {
            // y takes z's place, links and colour.
            z->left->parent = y;
            y->left = z->left;
            if (y != z->right) {
                xParent = y->parent;
                if (!x->nil) x->parent = y->parent;
                y->parent->left = x;
                y->right = z->right;
                z->right->parent = y;
            } else {
                xParent = y;
            }
            Replace(z, y);
            y->parent = z->parent;
            removedColour = y->colour;
            y->colour = z->colour;
        } else {
            xParent = z->parent;
            if (!x->nil) x->parent = z->parent;
            Replace(z, x);
            if (m_header->left == z) m_header->left = x->nil ? xParent : Leftmost(x);
            if (m_header->right == z) m_header->right = x->nil ? xParent : Rightmost(x);
        }
        if (removedColour != kBlack) return;
        while (x != Root() && !IsRed(x)) {
            if (x == xParent->left) {
                Node* w = xParent->right;
                if (IsRed(w)) {
                    w->colour = kBlack;
                    xParent->colour = kRed;
                    RotateLeft(xParent);
                    w = xParent->right;
                }
                if (!IsRed(w->left) && !IsRed(w->right)) {
                    w->colour = kRed;
                    x = xParent;
                    xParent = xParent->parent;
                } else {
                    if (!IsRed(w->right)) {
                        w->left->colour = kBlack;
                        w->colour = kRed;
                        RotateRight(w);
                        w = xParent->right;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kBlack;
                    w->right->colour = kBlack;
                    RotateLeft(xParent);
                    break;
                }
            } else {
                Node* w = xParent->left;
                if (IsRed(w)) {
                    w->colour = kBlack;
                    xParent->colour = kRed;
                    RotateRight(xParent);
                    w = xParent->left;
                }
                if (!IsRed(w->right) && !IsRed(w->left)) {
                    w->colour = kRed;
                    x = xParent;
                    xParent = xParent->parent;
                } else {
                    if (!IsRed(w->left)) {
                        w->right->colour = kBlack;
                        w->colour = kRed;
                        RotateLeft(w);
                        w = xParent->left;
                    }
                    w->colour = xParent->colour;
                    xParent->colour = kBlack;
                    w->left->colour = kBlack;
                    RotateRight(xParent);
                    break;
                }
            }
        }
        x->colour = kBlack;
    }

    Node* m_header = nullptr;
    int32_t m_count = 0;
    [[no_unique_address]] Less m_less;
};
