#pragma once
// The base of the interactive build tools (walls, actors, generic entities, scripted objects,
// bridges): the builder manager starts one, feeds it the mouse, and stops it.

namespace TorvaneBase
{
class BaseBuilder
{
public:
    virtual ~BaseBuilder() = default;
    // Ends the builder's current placement; the base has nothing to end.
    virtual void Stop() {}
    // The builder's kind ("Wall" for the wall tool), as the builder manager knows it.
    virtual const char* GetName() const { return ""; }
};
} // namespace TorvaneBase
