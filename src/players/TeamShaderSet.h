#pragma once
// Team colours on an entity: per level of detail a clone of the mesh's shader set in which the
// surfaces the model definition marks for team colour ("team", or "*" for every surface) draw
// with the owner's team-colour technique. The player caches one technique per surface until its
// colour changes. Presentation only: nothing here touches the simulated state.

#include "entities/ShaderSet.h"

namespace TorvaneBase
{
class GameEntity;
class ModelDefinition;
class Player;

class TeamShaderSet : public ShaderSet
{
public:
    // The word of a shader override that marks a surface for team colour (exact case), and the
    // surface name that stands for every surface.
    static constexpr const char* TEAM_OVERRIDE = "team";
    static constexpr const char* ALL_SURFACES = "*";

    // The player is not held: the set lives on an entity of the player's, which goes first.
    TeamShaderSet(Player* pPlayer, const ModelDefinition* pDefinition)
        : m_pPlayer(pPlayer), m_pDefinition(pDefinition)
    {
    }

    // Keeps at the level a clone of the mesh's shader set with the marked surfaces recoloured.
    void OnLevelLoaded(VDynamicMesh* pMesh, unsigned int iLevel) override;

    Player* GetPlayer() const { return m_pPlayer; }

private:
    Player* m_pPlayer;
    const ModelDefinition* m_pDefinition;
};

// True when a team shader set was pushed for the entity. Nothing for model id 0, an id beyond
// the model list, or a model without overrides. Every call pushes a new set on top.
bool ApplyTeamShaderSet(GameEntity* pEntity, Player* pPlayer);
} // namespace TorvaneBase
