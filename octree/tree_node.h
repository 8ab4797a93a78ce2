#pragma once

// A tree node stands for one object in the octree. Nodes of one cell form a
// doubly linked list through counted links, head first: m_next points toward
// the nodes filed earlier, m_prev toward those filed later.
//
// Ownership: a node is owned only by the sp that hold it, all copies of one
// group: the owner's handle, the cell's head while the node is the head, and
// the links of its two neighbours. The node owns neither its cell nor its
// object.

#include "octree/sp.h"

namespace GOR {

template <class T>
class CCell;

template <class T>
class OBJECT_FOR_TREE {
public:
    OBJECT_FOR_TREE() = default;
    OBJECT_FOR_TREE(const OBJECT_FOR_TREE&) = delete;
    OBJECT_FOR_TREE& operator=(const OBJECT_FOR_TREE&) = delete;

    // Destroys m_next, then m_prev (the reverse of declaration order), which may
    // delete the neighbour on the head side when nothing else holds it.
    virtual ~OBJECT_FOR_TREE() = default;

    // Takes the node out of its cell's list and joins its two neighbours to
    // each other. Deletes no node: every node keeps its owner's handle.
    // Does nothing when the node is in no cell.
    void Unlink();

    CCell<T>* m_cell = nullptr;     // cell whose list holds the node; null while unfiled
    T* m_object = nullptr;          // the object, set once by the owner
    sp<OBJECT_FOR_TREE<T>> m_prev;  // head-side neighbour (filed later); null at the head
    sp<OBJECT_FOR_TREE<T>> m_next;  // tail-side neighbour (filed earlier); null at the tail
};

}  // namespace GOR

// Unlink needs the complete cell type.
#include "octree/cell.h"

namespace GOR {

template <class T>
void OBJECT_FOR_TREE<T>::Unlink() {
    if (m_cell == nullptr) {
        return;
    }
    m_cell->DetachIfHead(this);

    OBJECT_FOR_TREE* const headSide = m_prev.Get();
    OBJECT_FOR_TREE* const tailSide = m_next.Get();
    if (headSide != nullptr) {
        headSide->m_next = m_next;
    }
    if (tailSide != nullptr) {
        tailSide->m_prev = m_prev;
    }
    if (headSide != nullptr) {
        m_prev.Reset(nullptr);
    }
    if (tailSide != nullptr) {
        m_next.Reset(nullptr);
    }
    m_cell = nullptr;
}

}  // namespace GOR
