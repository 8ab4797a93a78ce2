#pragma once

// One cell of the linear octree: the head of a list of tree nodes. The node
// filed last is the head, so a list runs from the newest node to the oldest.

#include "octree/sp.h"
#include "octree/tree_node.h"

namespace GOR {

template <class T>
class CCell {
public:
    CCell() = default;
    CCell(const CCell&) = delete;
    CCell& operator=(const CCell&) = delete;

    // Clears the list's forward links from the tail back to the head. Nodes
    // that something else still holds (the owner's handles) survive; their
    // backward links are left for the handles' release to unwind.
    virtual ~CCell() {
        if (m_head.Get() != nullptr) {
            ClearChain(m_head);
        }
    }

    // Makes node the head of this list and records this cell in it. A null
    // node, or one already in this cell, changes nothing. The node must not be
    // in another cell's list.
    void PushFront(sp<OBJECT_FOR_TREE<T>>& node) {
        OBJECT_FOR_TREE<T>* const n = node.Get();
        if (n == nullptr || n->m_cell == this) {
            return;
        }
        if (m_head.Get() != nullptr) {
            n->m_next = m_head;
            m_head->m_prev = node;
        }
        m_head = node;
        n->m_cell = this;
    }

    // If n is the head, its tail-side neighbour (or nothing) becomes the head.
    void DetachIfHead(OBJECT_FOR_TREE<T>* n) {
        if (m_head.Get() == n) {
            m_head = n->m_next;
        }
    }

    sp<OBJECT_FOR_TREE<T>> m_head;  // the node filed last; null when the list is empty

private:
    // Resets the forward links from the tail back to link. The recursion is as
    // deep as the list is long.
    static void ClearChain(sp<OBJECT_FOR_TREE<T>>& link) {
        OBJECT_FOR_TREE<T>* const n = link.Get();
        if (n->m_next.Get() != nullptr) {
            ClearChain(n->m_next);
        }
        link.Reset(nullptr);
    }
};

}  // namespace GOR
