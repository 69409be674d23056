// Doubly linked list with a sentinel node: the sentinel's next is the first node and its previous
// the last; a walk runs from First() along next until it is back at End(). The constructor
// allocates the sentinel, so even an empty list owns one block; should that fail, the list stays
// empty and the next insertion tries again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "hux/ContainerAllocator.h"

template <class T, class Alloc = hux::Heap2Allocator>
class List {
public:
    struct Node {
        Node() {}
        ~Node() {}
        Node* prev;
        Node* next;
        union {
            T value;  // not constructed in the sentinel
        };
    };

    List() { EnsureSentinel(); }
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List() {
        Clear();
        if (m_sentinel != nullptr) Alloc::Free(m_sentinel);
    }

    int32_t Count() const { return m_count; }
    Node* First() const { return m_sentinel != nullptr ? m_sentinel->next : nullptr; }
    Node* Last() const { return m_sentinel != nullptr ? m_sentinel->prev : nullptr; }
    Node* End() const { return m_sentinel; }

    bool PushBack(const T& value) { return EnsureSentinel() && Link(m_sentinel, value) != nullptr; }
    bool PushFront(const T& value) {
        return EnsureSentinel() && Link(m_sentinel->next, value) != nullptr;
    }
    // A new node directly before position (End() appends); null without storage.
    Node* InsertBefore(Node* position, const T& value) { return Link(position, value); }

    void PopFront() {
        if (m_count > 0) Erase(m_sentinel->next);
    }
    void PopBack() {
        if (m_count > 0) Erase(m_sentinel->prev);
    }

    // Unlinks and frees node; returns the node that followed it.
    Node* Erase(Node* node) {
        Node* next = node->next;
        node->prev->next = next;
        next->prev = node->prev;
        node->value.~T();
        node->~Node();
        Alloc::Free(node);
        --m_count;
        return next;
    }

    // Erases every node whose value equals value.
    void Remove(const T& value) {
        if (m_sentinel == nullptr) return;
        const T key(value);  // value may live in a node this erases
        for (Node* node = m_sentinel->next; node != m_sentinel;) {
            node = node->value == key ? Erase(node) : node->next;
        }
    }

    void Clear() {
        while (m_count > 0) Erase(m_sentinel->next);
    }

private:
    bool EnsureSentinel() {
        if (m_sentinel != nullptr) return true;
        void* block = Alloc::Allocate(sizeof(Node));
        if (block == nullptr) return false;
        m_sentinel = new (block) Node;
        m_sentinel->prev = m_sentinel;
        m_sentinel->next = m_sentinel;
        return true;
    }

    Node* Link(Node* before, const T& value) {
        void* block = Alloc::Allocate(sizeof(Node));
        if (block == nullptr) return nullptr;
        Node* node = new (block) Node;
        new (&node->value) T(value);
        node->next = before;
        node->prev = before->prev;
        before->prev->next = node;
        before->prev = node;
        ++m_count;
        return node;
    }

    Node* m_sentinel = nullptr;
    int32_t m_count = 0;
};
