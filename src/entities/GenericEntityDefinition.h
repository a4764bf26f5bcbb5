#pragma once
// The definition of plain entities (buildings, decorations): its entities are GameEntity
// unless an element names another class.

#include "entities/GameEntityDefinition.h"

namespace TorvaneBase
{
class GenericEntityDefinition : public GameEntityDefinition
{
    V_DECLARE_DYNCREATE(GenericEntityDefinition)

public:
    GenericEntityDefinition() = default;

    const char* GetDefaultClassName() const override { return "GameEntity"; }
};
} // namespace TorvaneBase
