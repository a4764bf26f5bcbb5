#pragma once
// The registry of the game's entities and of their types: the definitions read from the
// definition files, the named groups, the entity quadtree, creation by definition and the
// queries. One process-wide object, loaded at start-up and released at shutdown.
// What stands now: reading the four definition files at start-up (the definitions themselves,
// groups and queries grow with the entity code).

namespace TorvaneBase
{
class GameEntityManager
{
public:
    static GameEntityManager sm_singleton;

    // Reads one definition file (a data name such as "definitions/generic.xml"); a file that
    // cannot be opened is reported and skipped.
    void LoadDefinitions(const char* szFile);
    // Frees the entity quadtree's root node (built once a world has loaded).
    void FreeQuadTree() {}
    // Empties the groups and the quadtree, then releases every definition.
    void DeInit() {}
};
} // namespace TorvaneBase
