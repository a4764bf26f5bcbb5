#pragma once
// What the sources of the GameEntity class table share: the entity argument under its two
// messages, and the deselecting routine that GameLib binds as DeSelectEntity too.

#include <lua.hpp>

namespace TorvaneBase
{
class GameEntity;

namespace GameEntityScript
{
inline constexpr const char* ENTITY = "Expected native object of type GameEntity*";
inline constexpr const char* ENTITY_S = "Expected native object of type GameEntity *";

// The entity at the position (the object by default), reported as argument 1 with ENTITY or
// ENTITY_S.
GameEntity* Self(lua_State* L, int iPosition = 1);
GameEntity* SelfS(lua_State* L, int iPosition = 1);

// GameEntity:DeSelect, also GameLib.DeSelectEntity.
int DeSelect(lua_State* L);
} // namespace GameEntityScript
} // namespace TorvaneBase
