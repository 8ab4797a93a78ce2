#pragma once

#include <vector>

namespace GOR {

// Candidate pairs, flat: entries 2k and 2k + 1 are the two objects of pair k.
// The caller owns it and passes the same list every frame; collection empties
// it and keeps its storage, so once it has grown a frame allocates nothing.
template <class T>
using PairList = std::vector<T*>;

}  // namespace GOR
