// The property map: a red-black tree keyed by the full address of the atom.
#include <cstdint>

#include "script/JsObjects.h"

namespace {

// Keeps the properties in a balanced binary tree ordered by Less on atoms, with a null child
// counting as black. FindOrInsert and Erase first change the tree as a plain search tree, then
// their fixups recolour and rotate until no red node has a red parent and every path down crosses
// equally many black nodes. First and Next walk the nodes in key order through the parent links,
// so each structural change must keep those links right. A node holds one count on its atom from
// insertion until Erase or ClearNodes releases it.
bool IsRed(const JsPropertyMap::Node* n) {
    return n && n->red;
}

}  // namespace

// The leftmost node has the smallest key; an empty map gives null.
JsPropertyMap::Node* JsPropertyMap::First() const {
    Node* n = m_root;
    while (n && n->left) n = n->left;
    return n;
}

// The successor is the leftmost node of the right subtree, or else the first ancestor reached from
// its left side. With root 20, left child 10 and 15 to the right of 10, Next(15) climbs past 10
// and answers 20; Next of the largest key answers null.
JsPropertyMap::Node* JsPropertyMap::Next(Node* n) {
    if (n->right) {
        n = n->right;
        while (n->left) n = n->left;
        return n;
    }
    Node* p = n->parent;
    while (p && n == p->right) {
        n = p;
        p = p->parent;
    }
    return p;
}

// Lifts x's right child, which must exist, into x's place. The child's left subtree lies between
// the two keys, so it becomes x's right subtree and key order holds. Colours are left to the
// caller.
void JsPropertyMap::RotateLeft(Node* x) {
    Node* y = x->right;
    x->right = y->left;
    if (y->left) y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        m_root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void JsPropertyMap::RotateRight(Node* x) {
    Node* y = x->left;
    x->left = y->right;
    if (y->right) y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        m_root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

// Answers the existing node for a known atom, untouched and with no further count taken; otherwise
// links a new leaf where the search ended.
JsPropertyMap::Node* JsPropertyMap::FindOrInsert(JsAtom* atom) {
    Node* parent = nullptr;
    Node* n = m_root;
    while (n) {
        if (atom == n->atom) return n;
        parent = n;
        n = Less(atom, n->atom) ? n->left : n->right;
    }
    auto* z = new Node;
    if (!z) return nullptr;
    z->parent = parent;
    z->left = z->right = nullptr;
    z->atom = atom;
    ++atom->m_refCount;
    // A red leaf leaves the black count of every path unchanged, so only the rule against a red
    // parent can be broken.
    z->red = 1;
    if (!parent)
        m_root = z;
    else if (Less(atom, parent->atom))
        parent->left = z;
    else
        parent->right = z;
    ++m_count;
    InsertFixup(z);
    return z;
}

// A red parent is never the root, so the grandparent exists. Inserting 10, 20, 30 in turn makes 30
// a red child of red 20; 20 turns black, 10 turns red, and a left rotation puts 20 on top.
void JsPropertyMap::InsertFixup(Node* z) {
    while (IsRed(z->parent)) {
        Node* p = z->parent;
        Node* g = p->parent;
        if (p == g->left) {
            Node* u = g->right;
            if (IsRed(u)) {
                // With a red uncle, recolouring is enough here, but the grandparent is now red and
                // may clash with its own parent, so the loop goes on from there.
                p->red = u->red = 0;
                g->red = 1;
                z = g;
            } else {
                // An inner grandchild is first rotated to the outside; otherwise the rotation at g
                // would only move the red pair to the other side.
                if (z == p->right) {
                    z = p;
                    RotateLeft(z);
                    p = z->parent;
                }
                p->red = 0;
                g->red = 1;
                RotateRight(g);
            }
        } else {
            Node* u = g->left;
            if (IsRed(u)) {
                p->red = u->red = 0;
                g->red = 1;
                z = g;
            } else {
                if (z == p->left) {
                    z = p;
                    RotateRight(z);
                    p = z->parent;
                }
                p->red = 0;
                g->red = 1;
                RotateLeft(g);
            }
        }
    }
    m_root->red = 0;
}

// Changes only the link from above. The children of u stay with u, and v may be null, which is why
// Erase keeps the parent of x separately.
void JsPropertyMap::Transplant(Node* u, Node* v) {
    if (!u->parent)
        m_root = v;
    else if (u == u->parent->left)
        u->parent->left = v;
    else
        u->parent->right = v;
    if (v) v->parent = u->parent;
}

bool JsPropertyMap::Erase(const JsAtom* atom) {
    Node* z = Find(atom);
    if (!z) return false;
    Node* x;
    Node* xParent;
    bool removedBlack = !z->red;
    if (!z->left) {
        x = z->right;
        xParent = z->parent;
        Transplant(z, z->right);
    } else if (!z->right) {
        x = z->left;
        xParent = z->parent;
        Transplant(z, z->left);
    } else {
        // With two children, the successor y takes z's place. It has no left child, so it can be
        // lifted out easily: erasing 10 with children 5 and 20, where 20 has left child 15, moves
        // 15 up and leaves xParent at 20.
        Node* y = z->right;
        while (y->left) y = y->left;
        removedBlack = !y->red;
        x = y->right;
        if (y->parent == z) {
            xParent = y;
        } else {
            xParent = y->parent;
            Transplant(y, y->right);
            y->right = z->right;
            y->right->parent = y;
        }
        Transplant(z, y);
        y->left = z->left;
        y->left->parent = y;
        // Taking z's colour keeps the balance at z's old place, so any missing black is where y
        // came from; hence removedBlack was reread from y.
        y->red = z->red;
    }
    if (removedBlack) EraseFixup(x, xParent);
    --m_count;
    // Unlinked first: releasing the value may destroy objects, never this map's structure.
    JsAtom* nodeAtom = z->atom;
    z->value.Clear();
    JsAtom::Release(nodeAtom);
    delete z;
    return true;
}

// Paths through x are one black short. x may be null, so its parent is passed in; the sibling w
// cannot be null, since its side has the larger black count.
void JsPropertyMap::EraseFixup(Node* x, Node* xParent) {
    while (x != m_root && !IsRed(x)) {
        if (x == xParent->left) {
            Node* w = xParent->right;
            // A red sibling is rotated up so that the cases below can assume a black one.
            if (IsRed(w)) {
                w->red = 0;
                xParent->red = 1;
                RotateLeft(xParent);
                w = xParent->right;
            }
            if (!IsRed(w->left) && !IsRed(w->right)) {
                // Reddening w makes both sides equally short, and the shortage moves up to the
                // parent.
                w->red = 1;
                x = xParent;
                xParent = x->parent;
            } else {
                if (!IsRed(w->right)) {
                    w->left->red = 0;
                    w->red = 1;
                    RotateRight(w);
                    w = xParent->right;
                }
                // The far child of w is red here: the rotation adds a black on x's side, and
                // blackening that child makes up for w on the other.
                w->red = xParent->red;
                xParent->red = 0;
                if (w->right) w->right->red = 0;
                RotateLeft(xParent);
                x = m_root;
                break;
            }
        } else {
            Node* w = xParent->left;
            if (IsRed(w)) {
                w->red = 0;
                xParent->red = 1;
                RotateRight(xParent);
                w = xParent->left;
            }
            if (!IsRed(w->right) && !IsRed(w->left)) {
                w->red = 1;
                x = xParent;
                xParent = x->parent;
            } else {
                if (!IsRed(w->left)) {
                    w->right->red = 0;
                    w->red = 1;
                    RotateLeft(w);
                    w = xParent->left;
                }
                w->red = xParent->red;
                xParent->red = 0;
                if (w->left) w->left->red = 0;
                RotateRight(xParent);
                x = m_root;
                break;
            }
        }
    }
    // A red x absorbs the missing black by turning black; x is null when the last node was erased.
    if (x) x->red = 0;
}

void JsPropertyMap::ClearNodes() {
    // Detach the whole tree first: a value released below may destroy objects whose teardown
    // looks at this map again.
    Node* n = m_root;
    m_root = nullptr;
    m_count = 0;
    // Post-order without recursion: descend to a leaf, free it, climb.
    while (n) {
        if (n->left) {
            n = n->left;
        } else if (n->right) {
            n = n->right;
        } else {
            Node* parent = n->parent;
            // Clearing the parent's link stops the climb from descending into the freed node
            // again.
            if (parent) (parent->left == n ? parent->left : parent->right) = nullptr;
            JsAtom* atom = n->atom;
            n->value.Clear();
            JsAtom::Release(atom);
            delete n;
            n = parent;
        }
    }
}
