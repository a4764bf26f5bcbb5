/*
 * Recognises the siege4 map, fills a new game on it with lords, estates, castles, camps and
 * soldiers, and then queues the attackers' first march. SetUpSiege4Game works from sides to land
 * to buildings to soldiers, placing each entity through one helper that sets it on the terrain and
 * gives it to its estate. QueueSiege4Orders keeps no pointers from that setup: it finds camps,
 * clans and keeps again by estate ID, so it must run after setup and relies on the order in which
 * the estates were made.
 */
#include "Siege4Game.h"

#include "Castles.h"
#include "GameRules.h"
#include "PlayerCommands.h"
#include "Siege4Map.h"

#include "actors/Actor.h"
#include "actors/Clan.h"
#include "commands/ActionManager.h"
#include "commands/ClanAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "grid/EstateLayer.h"
#include "grid/Location.h"
#include "nimbral/GameManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "players/Team.h"
#include "players/TeamManager.h"
#include "terrain/TerrainManager.h"
#include "vision/VScriptInstance.h"

#include <filesystem>
#include <strings.h>

namespace Runner
{
namespace
{
using namespace TorvaneBase;

constexpr const char* HOST_SCRIPT = "scripts/estate/clans/siege_host.lua";
// The host's march order (the clan command's command number, as the castle map's vanguard).
constexpr int32_t MARCH = 25;
// Facing south, onto the castle's northern wall.
constexpr float FACING_SOUTH = 180.0f;

// The armies: a block of soldiers, rows of COLUMNS at SPACING, centred on a point.
struct Company_s
{
    const char* m_szDefinition;
    int m_iCount;
    // Added to the site's y, so for a camp at y 32000 the spearmen's -2600 centres them on 29400
    // and the archers' -1200 on 30800, behind them on the way south.
    float m_fNorthOfSite; // the block's centre, north of the keep or barracks (negative: south)
};
constexpr int COLUMNS = 25;
constexpr float SPACING = 150.0f;
// Each camp: 250 spearmen (the host) and 50 archers behind them; each castle's garrison: 150
// spearmen and 50 archers south of the gatehouse. 2 x 300 + 2 x 200 = 1,000 soldiers.
constexpr Company_s CAMP_COMPANIES[] = {{"Spearman", 250, -2600.0f}, {"Archer", 50, -1200.0f}};
constexpr Company_s GARRISON_COMPANIES[] = {{"Spearman", 150, -3600.0f}, {"Archer", 50, -2600.0f}};

// Returns null when the entity cannot be created, so callers that use the result must check it.
// The height is looked up from x and y first, so the entity starts on the ground.
GameEntity* Place(const char* szDefinition, float x, float y, Estate* pEstate)
{
    VisVector_cl position(x, y, 0.0f);
    position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
    GameEntity* entity = GameEntityManager::sm_singleton.Create(szDefinition, position, VisVector_cl());
    if (entity)
        entity->AddToWorld(pEstate);
    return entity;
}

// A company takes the field: units move (not static), walk and stand on their gaits; the
// attackers' spearmen walk at once when ordered, and the garrison's archers keep watch.
void PlaceCompany(const Company_s& company, const Siege4Map::Site_s& site, Estate* pEstate, bool bAttacker)
{
    // Rounds up so that a part-filled last row still counts: 250 soldiers give (250 + 24) / 25 =
    // 10 rows, and 50 give 2. A short last row would fill from the west and not be centred.
    const int rows = (company.m_iCount + COLUMNS - 1) / COLUMNS;
    for (int i = 0; i < company.m_iCount; ++i)
    {
        const int column = i % COLUMNS, row = i / COLUMNS;
        // Columns 0 to 24 run from 12 spacings west of the site to 12 east, which is -1800 to
        // +1800 units.
        const float x = site.m_fX + (static_cast<float>(column) - (COLUMNS - 1) / 2.0f) * SPACING;
        // The halving is done in floats so that an even number of rows still centres: 10 rows run
        // from -675 to +675 around the block's centre.
        const float y = site.m_fY + company.m_fNorthOfSite +
                        (static_cast<float>(row) - static_cast<float>(rows - 1) / 2.0f) * SPACING;
        GameEntity* entity = Place(company.m_szDefinition, x, y, pEstate);
        // The type check makes the cast to Actor below valid; anything else stays where it was
        // placed, without gaits or orders.
        if (!entity || !entity->IsOfType(Actor::GetClassTypeId()))
            continue;
        entity->SetStatic(false);
        auto* actor = static_cast<Actor*>(entity);
        // A soldier at its post takes its gaits from its script there; the others get them here.
        const bool bPost = !bAttacker && entity->IsInGroup("Ranged");
        if (!bPost)
            GiveSoldierGaits(actor);
        if (bAttacker && entity->IsInGroup("Melee"))
        {
            actor->SetGait(SOLDIER_WALK, false);
            actor->SetIdle(SOLDIER_STAND, false);
        }
        if (bPost)
            if (VScriptInstance* script = entity->GetScriptInstance();
                script && script->HasFunction("TakePost"))
                script->CallFunction("TakePost", "*");
    }
}

// Returns the estate's first member whose definition is named "Keep", or null when the estate or
// such a member does not exist.
GameEntity* FindKeep(uint32_t iEstateID)
{
    Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(iEstateID);
    if (!pEstate)
        return nullptr;
    for (GameEntity* pEntity : pEstate->GetMembers())
        if (pEntity->GetDefinition() && pEntity->GetDefinition()->GetName() == "Keep")
            return pEntity;
    return nullptr;
}
} // namespace

bool IsSiege4Game()
{
    // Only the file name without folder and extension is compared, so "maps/Siege4.map" would
    // match.
    const std::string name =
        std::filesystem::path(Nimbral::GameManager::Instance().GetCurrentMapName().AsChar()).stem().string();
    return strcasecmp(name.c_str(), Siege4Map::NAME) == 0;
}

void SetUpSiege4Game()
{
    PlayerManager& players = PlayerManager::sm_singleton;
    EstateManager& estates = EstateManager::sm_instance;
    TeamManager& teams = TeamManager::sm_singleton;
    // The index ties everything together: lord i owns sites[i], 0 and 1 defend, 2 and 3 attack,
    // and attacker 2 + i faces castle i.
    Player* lords[4] = {
        players.CreatePlayer("West Defender", VColorRef(0, 0, 255)),
        players.CreatePlayer("East Defender", VColorRef(0, 160, 255)),
        players.CreatePlayer("West Attacker", VColorRef(255, 0, 0)),
        players.CreatePlayer("East Attacker", VColorRef(255, 140, 0)),
    };
    players.SetNeutralPlayer(players.CreatePlayer("Neutral", VColorRef(110, 110, 110)));
    players.SetHostilePlayer(players.CreatePlayer("Hostile band", VColorRef(238, 238, 238)));
    Team* defenders = teams.CreateTeam("Defenders");
    Team* attackers = teams.CreateTeam("Attackers");
    Estate* sites[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        (i < 2 ? defenders : attackers)->AddMember(lords[i]);
        // Creation order matters: EstateOfCell and QueueSiege4Orders both count on these four
        // estates having IDs 0 to 3 in this order.
        sites[i] = estates.CreateEstate();
        lords[i]->AddEstate(sites[i]);
    }
    // Cells go by their centre: with 200-unit cells, column 127 is centred on 25500 and falls west
    // of the middle at 25600, column 128 on 25700 and falls east.
    if (EstateLayer* layer = TerrainManager::sm_singleton.GetEstateLayer())
        for (int16_t y = 0; y < Location::DIMENSION; ++y)
            for (int16_t x = 0; x < Location::DIMENSION; ++x)
                layer->Set(Location(x, y), Siege4Map::EstateOfCell(x, y), false, false);

    Nimbral::GameManager& manager = Nimbral::GameManager::Instance();
    // Stays set until the last clan is made; an early return added in between would leave it set.
    manager.SetFirstStateFlag(true);
    // The castles: keep, gatehouse 1,100 south of it, stockpile and farm; the ring of walls.
    for (int i = 0; i < 2; ++i)
    {
        const Siege4Map::Site_s& keep = Siege4Map::KEEPS[i];
        GameEntity* pKeep = Place("Keep", keep.m_fX, keep.m_fY, sites[i]);
        Place("Stockpile", keep.m_fX - 1300.0f, keep.m_fY - 600.0f, sites[i]);
        Place("Farm", keep.m_fX + 1500.0f, keep.m_fY - 900.0f, sites[i]);
        GameEntity* pGatehouse = Place("Gatehouse", keep.m_fX, keep.m_fY - 1100.0f, sites[i]);
        BuildCastleWalls(sites[i], pKeep, pGatehouse);
    }
    MarkWallCells({sites[0], sites[1]});
    // The camps: barracks and stockpile.
    for (int i = 0; i < 2; ++i)
    {
        const Siege4Map::Site_s& camp = Siege4Map::CAMPS[i];
        Place("Barracks", camp.m_fX, camp.m_fY, sites[2 + i]);
        Place("Stockpile", camp.m_fX + 600.0f, camp.m_fY + 500.0f, sites[2 + i]);
    }
    SetUpGameRules(sites[0]);

    for (int i = 0; i < 2; ++i)
        for (const Company_s& company : GARRISON_COMPANIES)
            PlaceCompany(company, Siege4Map::KEEPS[i], sites[i], false);
    for (int i = 0; i < 2; ++i)
    {
        for (const Company_s& company : CAMP_COMPANIES)
            PlaceCompany(company, Siege4Map::CAMPS[i], sites[2 + i], true);
        // Made once the camp's soldiers stand in the world; QueueSiege4Orders later takes this
        // clan as the estate's clan 0.
        sites[2 + i]->CreateClan(HOST_SCRIPT);
    }
    manager.SetFirstStateFlag(false);
}

void QueueSiege4Orders()
{
    for (uint32_t i = 0; i < 2; ++i)
    {
        const uint32_t campID = 2 + i;
        Estate* pCamp = EstateManager::sm_instance.GetEstateFromID(campID);
        Clan* pClan = pCamp && pCamp->GetClanCount() > 0 ? pCamp->GetClanByIndex(0) : nullptr;
        GameEntity* pKeep = FindKeep(i);
        // A camp without a clan or owner, or whose target keep is missing, gets no order, and the
        // other camp still gets its own. pCamp is safe to use last because a null camp leaves
        // pClan null.
        if (!pClan || !pKeep || !pCamp->GetPlayer())
            continue;
        const Siege4Map::Site_s& keep = Siege4Map::KEEPS[i];
        // For the western castle this is (13100, 14900), 1200 units north of the wall line at y
        // 13700.
        const VisVector_cl front(keep.m_fX + Siege4Map::FRONT_EAST_OF_KEEP,
                                 keep.m_fY + Siege4Map::FRONT_NORTH_OF_KEEP, 0.0f);
        VSmartPtr<Action> spMarch =
            new ClanAction(front, pClan->GetID(), campID, static_cast<int64_t>(pKeep->GetUniqueID()),
                           FACING_SOUTH, 0, 0, MARCH);
        // The order waits in the queue for this tick instead of running at once; tick and issuer
        // are set before it is handed over.
        spMarch->SetExecuteTick(static_cast<int32_t>(OPENING_MARCH_TICK));
        spMarch->SetIssuer(pCamp->GetPlayer());
        ActionManager::Instance().QueueScheduledAction(spMarch);
    }
}
} // namespace Runner
