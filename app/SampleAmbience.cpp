#include "SampleAmbience.h"

#include "entities/FlagComponent.h"
#include "entities/FlockController.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/MapSoundEmitter.h"
#include "entities/MathUtils.h"
#include "nimbral/EntityManager.h"
#include "terrain/TerrainManager.h"

namespace Runner
{
namespace
{
using namespace TorvaneBase;

// A banner's pole: where its cloth hangs lowered and raised, above the building's origin.
struct Pole_s
{
    float m_fX, m_fY, m_fLowered, m_fRaised;
};

void RaiseBanner(GameEntity* pBuilding, const Pole_s& pole)
{
    if (!pBuilding)
        return;
    const VisVector_cl base = pBuilding->GetPosition();
    const VisVector_cl lowered(base.x + pole.m_fX, base.y + pole.m_fY, base.z + pole.m_fLowered);
    GameEntity* pBanner = GameEntityManager::sm_singleton.Create("Banner", lowered, VisVector_cl());
    if (!pBanner)
        return;
    pBanner->SetStatic(false);
    auto* pFlag = new FlagComponent();
    pBanner->AddComponent(pFlag);
    pFlag->SetPoints(lowered, VisVector_cl(lowered.x, lowered.y, base.z + pole.m_fRaised));
    pFlag->SetAsRaised();
}

// The river's middle line, as the map draws it.
float RiverY(float x)
{
    return 6400.0f + 1400.0f * FastSin(x / 2600.0f);
}

// Ten birds in two rows over the north-western forest, 900 above the ground, wheeling about a
// point over its middle.
constexpr int BIRD_COUNT = 10;
constexpr float FOREST_X = 2600.0f;
constexpr float FOREST_Y = 10200.0f;
constexpr float BIRD_HEIGHT = 900.0f;
} // namespace

void PlaceAmbience(GameEntity* pKeep, GameEntity* pGatehouse)
{
    TerrainManager& terrain = TerrainManager::sm_singleton;
    RaiseBanner(pKeep, {0.0f, 0.0f, 1450.0f, 1850.0f});
    RaiseBanner(pGatehouse, {0.0f, 0.0f, 900.0f, 1200.0f});

    // The river murmurs on the castle's bank, west of the ford.
    const float fRiverX = 4400.0f;
    VisVector_cl riverBank(fRiverX, RiverY(fRiverX) - 500.0f, 0.0f);
    riverBank.z = terrain.GetHeightAtPosition(riverBank);
    if (auto* pEmitter = static_cast<MapSoundEmitter*>(
            Nimbral::EntityManager::Instance().CreateEntity("MapSoundEmitter", riverBank)))
    {
        pEmitter->SetEventName("ambience/river");
        pEmitter->StartSound();
    }

    VisVector_cl centre(FOREST_X, FOREST_Y, 0.0f);
    centre.z = terrain.GetHeightAtPosition(centre) + BIRD_HEIGHT;
    auto* pFlock = static_cast<FlockController*>(
        Nimbral::EntityManager::Instance().CreateEntity("FlockController", centre));
    if (!pFlock)
        return;
    pFlock->SetTarget(centre);
    for (int i = 0; i < BIRD_COUNT; ++i)
    {
        const VisVector_cl position(centre.x + static_cast<float>(i % 5) * 150.0f - 300.0f,
                                    centre.y + static_cast<float>(i / 5) * 200.0f - 100.0f, centre.z);
        GameEntity* pBird = GameEntityManager::sm_singleton.Create("Bird", position, VisVector_cl(90.0f, 0.0f, 0.0f));
        if (!pBird)
            continue;
        pBird->SetStatic(false);
        pFlock->AddMember(pBird);
    }
}
} // namespace Runner
