#pragma once

// The storage of a ray cast: on the cell tree, the heap of the nodes and
// boxes that are still to be taken, nearest first; on the query tree of
// PrepareQueries, the hits gathered for the callback (the nodes still to be
// taken are on a fixed stack of the cast's own). The caller owns one per
// thread that casts and passes it to every cast; a cast empties it first
// and keeps what it grew to, so once it has grown to a scene's largest cast,
// casting allocates nothing. Holds nothing between casts that a caller
// needs.

#include <cstdint>
#include <vector>

namespace GOR {

template <class T>
class FlatOctree;

class RayCastScratch {
private:
    template <class T>
    friend class FlatOctree;

    std::vector<std::uint64_t> m_heap;
};

}  // namespace GOR
