#pragma once

// The two octree engines the collision pass can run on, and the names the
// demo and octree-sim give them. Free of the octree, so that the
// presentation can name the engine without seeing it.

enum class CollisionEngine {
    REFERENCE,  // the space manager, its cells and nodes, and the pair list
    FLAT,       // GOR::FlatOctree, the same candidates in the same order
};

// "reference octree" or "flat octree".
inline const wchar_t* EngineName(CollisionEngine engine) {
    return engine == CollisionEngine::FLAT ? L"flat octree" : L"reference octree";
}

// The other engine.
inline CollisionEngine OtherEngine(CollisionEngine engine) {
    return engine == CollisionEngine::FLAT ? CollisionEngine::REFERENCE : CollisionEngine::FLAT;
}
