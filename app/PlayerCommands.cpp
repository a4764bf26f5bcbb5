/*
 * Feeds players' commands into the simulation from three sources: one opening march order, a fixed
 * timetable for two players, and a command file. The march order is queued ahead with its execute
 * tick, while the other two are tick callbacks that build an Action, set its issuer and hand it to
 * the ActionManager. A command file passes ReadCommandFile, which checks its form and sorts it by
 * tick, then CheckCommandFile, which compares it with the loaded game, and then
 * StartScriptedCommands. MakeCommand leans on those checks and does not repeat them. Both
 * callbacks can be limited to one player, so that a machine builds everybody's commands but
 * submits its own.
 */
#include "PlayerCommands.h"

#include "Siege4Game.h"

#include "actors/Clan.h"
#include "commands/ActionManager.h"
#include "commands/BuildAction.h"
#include "commands/ChatAction.h"
#include "commands/ClanAction.h"
#include "commands/DeleteAction.h"
#include "commands/EntityAction.h"
#include "commands/PostJobAction.h"
#include "commands/RepairAction.h"
#include "commands/ScriptParameterAction.h"
#include "commands/TauntAction.h"
#include "commands/TradeAction.h"
#include "commands/WallAction.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "grid/Location.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "players/EstateManager.h"
#include "players/Player.h"
#include "players/PlayerManager.h"
#include "terrain/TerrainManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace Runner
{
namespace
{
using namespace TorvaneBase;

// Player IDs, numbered apart from the estate IDs below: player 1 issues the commands for estate 0,
// player 2 those for estate 1.
constexpr uint32_t DEFENDER = 1;
constexpr uint32_t ATTACKER = 2;
// Estates of the sample game: the castle (0) and the camp (1).
constexpr uint32_t CASTLE = 0;
constexpr uint32_t CAMP = 1;

// The first member of the estate made from the definition, or none.
GameEntity* FindMember(uint32_t iEstateID, const char* szDefinition)
{
    Estate* pEstate = EstateManager::sm_instance.GetEstateFromID(iEstateID);
    if (!pEstate)
        return nullptr;
    // Members without a definition are passed over. Of several matches the first in the estate's
    // member order wins, so a command naming "Farm" cannot choose between two farms.
    for (GameEntity* pEntity : pEstate->GetMembers())
        if (pEntity->GetDefinition() && pEntity->GetDefinition()->GetName() == szDefinition)
            return pEntity;
    return nullptr;
}

// Gives 0 for a missing entity, so the repair, demolish and entity commands are still created when
// FindMember finds nothing, with 0 as their target.
int64_t GUIDOf(const GameEntity* pEntity)
{
    return pEntity ? static_cast<int64_t>(pEntity->GetUniqueID()) : 0;
}

// Returns null when no ID could be drawn or the definition is unknown. The caller takes over the
// new action; the tick callbacks do so by putting it in a VSmartPtr.
BuildAction* Build(uint32_t iEstateID, const char* szDefinition, float x, float y)
{
    VisVector_cl position(x, y, 0.0f);
    // Commands give X and Y only, so the height comes from the terrain under the point.
    position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
    // Drawn before the definition is checked, so an unknown name still takes this step. A negative
    // ID counts as a failure.
    const int64_t iGUID = BuildAction::GenerateGUID();
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szDefinition);
    if (iGUID < 0 || !pDefinition)
        return nullptr;
    return new BuildAction(EstateManager::sm_instance.GetEstateFromID(iEstateID), iGUID, pDefinition,
                           position, VisVector_cl(), nullptr, nullptr, nullptr);
}

// A wall along the points, drawn as the wall tool draws: fresh names from the builder's counters.
WallAction* Wall(uint32_t iEstateID, const char* szDefinition,
                 const std::vector<std::pair<float, float>>& points)
{
    GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(szDefinition);
    // The static_cast below is valid only after this type test.
    if (!pDefinition || !pDefinition->IsOfType(WallDefinition::GetClassTypeId()))
        return nullptr;
    WallChanges changes;
    changes.SetDefinition(static_cast<WallDefinition*>(pDefinition));
    // -1 means there is no earlier point yet, so the first point adds no line. Three points
    // therefore give two lines, each joining a point to the one before it.
    int64_t iPrevious = -1;
    for (const auto& [x, y] : points)
    {
        WallChanges::PointChange point;
        // These static counters move on for each point and line made: a three-point wall uses
        // three point IDs and two line IDs. That is why the tick callbacks build a command before
        // asking whose it is; skipping it on some machines would let their counters drift apart.
        point.m_iID = WallChanges::sm_iBuilderPointCounter++;
        VisVector_cl position(x, y, 0.0f);
        position.z = TerrainManager::sm_singleton.GetHeightAtPosition(position);
        point.m_vPosition = WallVector_s(position);
        changes.AddPointChange(point);
        if (iPrevious >= 0)
        {
            WallChanges::LineChange line;
            line.m_iID = WallChanges::sm_iBuilderLineCounter++;
            line.m_iFirstPoint = iPrevious;
            line.m_iSecondPoint = point.m_iID;
            changes.AddLineChange(line);
        }
        iPrevious = point.m_iID;
    }
    return new WallAction(changes, EstateManager::sm_instance.GetEstateFromID(iEstateID), szDefinition);
}

// The vanguard clan's march order (see "scripts/estate/clans/vanguard.lua").
constexpr int32_t MARCH = 25;
} // namespace

void QueueOpeningOrders()
{
    if (IsSiege4Game())
    {
        QueueSiege4Orders();
        return;
    }
    // Without the camp, or without a clan in it, no order is queued.
    Estate* pCamp = EstateManager::sm_instance.GetEstateFromID(CAMP);
    Clan* pClan = pCamp && pCamp->GetClanCount() > 0 ? pCamp->GetClanByIndex(0) : nullptr;
    if (!pClan)
        return;
    // Facing south, onto the castle's northern wall.
    VSmartPtr<Action> spMarch =
        new ClanAction(VisVector_cl(3500.0f, 3700.0f, 0.0f), pClan->GetID(), CAMP, 0, 180.0f, 0, 0, MARCH);
    // Unlike the tick callbacks, which submit a command when its tick comes, this sets the execute
    // tick and queues the order ahead. No player filter applies here, so every machine that gets
    // this far queues it.
    spMarch->SetExecuteTick(static_cast<int32_t>(OPENING_MARCH_TICK));
    spMarch->SetIssuer(PlayerManager::sm_singleton.GetPlayerFromID(ATTACKER));
    ActionManager::Instance().QueueScheduledAction(spMarch);
}

namespace
{
// The command a lord issues on the tick, if any.
Action* CommandOn(uint32_t iTick, uint32_t& iIssuer)
{
    // Matches the exact tick: 200 gives the defender's farm, while 201 gives null and leaves
    // iIssuer untouched. The issuer is set even where Build or Wall then returns null, so the
    // caller must test the action, not the issuer.
    switch (iTick)
    {
    case 200:
        iIssuer = DEFENDER;
        return Build(CASTLE, "Farm", 4600.0f, 2200.0f);
    case 300:
        iIssuer = ATTACKER;
        return Build(CAMP, "Farm", 9000.0f, 10800.0f);
    case 500:
        iIssuer = DEFENDER;
        return new TradeAction(CASTLE, 1, 20, false, true);
    case 600:
        iIssuer = ATTACKER;
        return new ChatAction("Your walls will fall, \"Defender\" \\o/", false);
    case 700:
        iIssuer = DEFENDER;
        return new ChatAction("Hold the gate!", true);
    case 800:
        iIssuer = ATTACKER;
        return new TauntAction(2);
    case 1000:
        iIssuer = DEFENDER;
        return new RepairAction(GUIDOf(FindMember(CASTLE, "Keep")));
    case 1200:
        iIssuer = ATTACKER;
        return new TradeAction(CAMP, 2, 10, false, false);
    case 1400:
        iIssuer = DEFENDER;
        return new PostJobAction(FindMember(CASTLE, "Stockpile"), "Peasant", 2);
    case 1600:
    {
        // Two forest plantings on one cell: the second is cleared at once.
        iIssuer = ATTACKER;
        BuildAction* pAction = Build(CAMP, "Forest", 8050.0f, 9050.0f);
        // Build returns null when it has no ID or definition, and then there is nothing to add to.
        // Otherwise both plantings travel in one action, each with a GUID of its own.
        if (pAction)
            pAction->AddItem(new BuildAction::Data(
                BuildAction::GenerateGUID(), GameEntityManager::sm_singleton.GetDefinition("Forest"),
                VisVector_cl(8100.0f, 9100.0f, 0.0f), VisVector_cl(), nullptr, nullptr, nullptr));
        return pAction;
    }
    case 1700:
        iIssuer = DEFENDER;
        return Build(CASTLE, "Moat", 2500.0f, 1300.0f);
    case 1800:
        iIssuer = DEFENDER;
        return new ScriptParameterAction(EstateManager::sm_instance.GetEstateFromID(CASTLE), "alert", 1.0f);
    case 1900:
        // The attacker's palisade before the camp.
        iIssuer = ATTACKER;
        return Wall(CAMP, "StoneWallStraight",
                    {{8800.0f, 9400.0f}, {8800.0f, 10200.0f}, {9200.0f, 10600.0f}});
    case 2000:
        iIssuer = DEFENDER;
        return new EntityAction(GUIDOf(FindMember(CASTLE, "Keep")), 1);
    case 2200:
        iIssuer = ATTACKER;
        // Takes the camp's first farm in member order, which need not be the one ordered on tick
        // 300 if the camp has others.
        return new DeleteAction(GUIDOf(FindMember(CAMP, "Farm")));
    default:
        return nullptr;
    }
}

class LordsCommands : public IVisCallbackHandler_cl
{
public:
    // 0 submits both players' commands. With 1, the attacker's farm on tick 300 is still built
    // here but then dropped.
    uint32_t m_iOnlyPlayer = 0;
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
            return;
        uint32_t iIssuer = 0;
        // Held in a smart pointer from the start, so a command that the filter below drops is
        // released on return.
        VSmartPtr<Action> spAction =
            CommandOn(Nimbral::SimulationManager::Instance().GetCurrentTick(), iIssuer);
        // Every machine makes the command (so machine-local counters stay alike); the issuer's
        // alone submits it.
        if (!spAction || (m_iOnlyPlayer != 0 && iIssuer != m_iOnlyPlayer))
            return;
        Action* pAction = spAction;
        pAction->SetIssuer(PlayerManager::sm_singleton.GetPlayerFromID(iIssuer));
        ActionManager::Instance().AddAction(pAction);
    }
};

// Lives at namespace scope because the callback list is given its address, which must stay valid
// for as long as it is registered.
LordsCommands g_LordsCommands;

// The words each verb takes after it: at least, and at most (-1: any number).
struct Verb_s
{
    const char* m_szName;
    int m_iMin;
    int m_iMax;
};
// The counts leave out the verb itself. A wall needs at least 5: the definition's name and two
// points of two numbers each.
constexpr Verb_s VERBS[] = {{"build", 3, 3}, {"wall", 5, -1},  {"trade", 3, 3},    {"chat", 1, -1},
                            {"taunt", 1, 1}, {"repair", 1, 1}, {"demolish", 1, 1}, {"alert", 1, 1}};

// The whole text must be a number: "12abc" fails because reading stops at the "a", and "1e60"
// fails because it overflows a float. The empty test is needed as strtof reads an empty text as 0
// with nothing left over. fValue is written even on failure.
bool ReadNumber(const std::string& sText, float& fValue)
{
    char* end = nullptr;
    errno = 0;
    fValue = std::strtof(sText.c_str(), &end);
    // "nan" and "inf" read as numbers but name no place and no amount.
    return !sText.empty() && *end == '\0' && errno == 0 && std::isfinite(fValue);
}

bool ReadWhole(const std::string& sText, uint64_t iMax, uint64_t& iValue)
{
    // Digits only, because strtoull would also take a sign and turn "-1" into a huge value. Twenty
    // digits are the most a 64-bit number can have; a 20-digit text that is still too large sets
    // errno.
    if (sText.empty() || sText.find_first_not_of("0123456789") != std::string::npos || sText.size() > 20)
        return false;
    errno = 0;
    iValue = std::strtoull(sText.c_str(), nullptr, 10);
    return errno == 0 && iValue <= iMax;
}

// Commands from a file act through the player's estate at index 0; its other estates cannot be
// reached.
Estate* FirstEstate(uint32_t iPlayer)
{
    Player* pPlayer = PlayerManager::sm_singleton.GetPlayerFromID(iPlayer);
    return pPlayer && pPlayer->GetNumEstates() > 0 ? pPlayer->GetEstateByIndex(0) : nullptr;
}

// The command a line asks for, or none when it names nothing that exists.
Action* MakeCommand(const ScriptedCommand_s& c)
{
    const std::vector<std::string>& w = c.m_Words;
    Estate* pEstate = FirstEstate(c.m_iPlayer);
    // The estate is looked up when the command is made, not when the file is checked. UINT32_MAX
    // stands for no estate in the branches that do not test pEstate.
    const uint32_t iEstate = pEstate ? pEstate->GetID() : UINT32_MAX;
    // Indexed like the words: "build Farm 4600 2200" gives f[2] = 4600 and f[3] = 2200. Results of
    // ReadNumber are ignored because ReadCommandFile has refused bad numbers, and what a name or
    // other text leaves here is not used. A wall can have more words than this holds, so it reads
    // its points itself.
    float f[8] = {};
    for (size_t i = 1; i < w.size() && i < 8; ++i)
        ReadNumber(w[i], f[i]);
    const std::string& verb = w[0];
    if (verb == "build")
        return pEstate ? Build(iEstate, w[1].c_str(), f[2], f[3]) : nullptr;
    if (verb == "wall")
    {
        if (!pEstate)
            return nullptr;
        std::vector<std::pair<float, float>> points;
        for (size_t i = 2; i + 1 < w.size(); i += 2)
        {
            float x = 0, y = 0;
            ReadNumber(w[i], x);
            ReadNumber(w[i + 1], y);
            points.emplace_back(x, y);
        }
        return Wall(iEstate, w[1].c_str(), points);
    }
    // The casts cut off fractions, so 2.9 becomes 2. ReadCommandFile's range check keeps the
    // values within what an int32_t can hold.
    if (verb == "trade")
        return new TradeAction(static_cast<int32_t>(iEstate), static_cast<int32_t>(f[1]),
                               static_cast<int32_t>(f[2]), false, w[3] == "buy");
    if (verb == "chat")
    {
        // The line was split at white space, so the words are joined again with single spaces and
        // longer gaps in the file are lost.
        std::string sText = w[1];
        for (size_t i = 2; i < w.size(); ++i)
            sText += " " + w[i];
        return new ChatAction(sText.c_str(), false);
    }
    if (verb == "taunt")
        return new TauntAction(static_cast<int32_t>(f[1]));
    if (verb == "repair")
        return new RepairAction(GUIDOf(FindMember(iEstate, w[1].c_str())));
    if (verb == "demolish")
        return new DeleteAction(GUIDOf(FindMember(iEstate, w[1].c_str())));
    if (verb == "alert")
        return pEstate ? new ScriptParameterAction(pEstate, "alert", f[1]) : nullptr;
    // A verb added to VERBS needs a branch above as well; without one its lines are accepted from
    // the file but do nothing.
    return nullptr;
}

class ScriptedCommands : public IVisCallbackHandler_cl
{
public:
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override
    {
        if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnSimulationTick)
            return;
        const uint64_t iTick = Nimbral::SimulationManager::Instance().GetCurrentTick();
        // m_iNext only moves forward, which is why the commands must be sorted by tick. With
        // commands on ticks 10, 10 and 40, tick 10 handles two and leaves m_iNext at 2.
        for (; m_iNext < m_Commands.size() && m_Commands[m_iNext].m_iTick <= iTick; ++m_iNext)
        {
            const ScriptedCommand_s& c = m_Commands[m_iNext];
            // A tick before the run began: a loaded game holds what its command did already.
            if (c.m_iTick < iTick)
                continue;
            VSmartPtr<Action> spAction = MakeCommand(c);
            // Moves on to the next command rather than returning, so one that cannot be made, or
            // is another player's, does not hold back the rest of the tick.
            if (!spAction || (m_iOnlyPlayer != 0 && c.m_iPlayer != m_iOnlyPlayer))
                continue;
            Action* pAction = spAction;
            pAction->SetIssuer(PlayerManager::sm_singleton.GetPlayerFromID(c.m_iPlayer));
            ActionManager::Instance().AddAction(pAction);
        }
    }

    std::vector<ScriptedCommand_s> m_Commands; // by tick, file order within a tick
    size_t m_iNext = 0;
    uint32_t m_iOnlyPlayer = 0;
};

ScriptedCommands g_ScriptedCommands;
} // namespace

// Stops at the first bad line. Commands are appended to the vector, and on failure the ones read
// so far stay in it unsorted, so use it only after true.
bool ReadCommandFile(const std::string& sPath, std::vector<ScriptedCommand_s>& commands, std::string& sError)
{
    std::ifstream in(sPath);
    if (!in)
    {
        sError = sPath + ": cannot be read";
        return false;
    }
    std::string sLine;
    for (int iLine = 1; std::getline(in, sLine); ++iLine)
    {
        // Always returns false, so a check can set the message and leave in one statement. Blank
        // and comment lines count too, so the number matches the line in the file.
        const auto fail = [&](const std::string& sWhy)
        {
            sError = sPath + ":" + std::to_string(iLine) + ": " + sWhy;
            return false;
        };
        std::istringstream fields(sLine);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        // A '#' marks a comment only at the start of a line. After a command it is an ordinary
        // word: "200 1 build Farm 4600 2200 # x" is refused for having 5 arguments.
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words.size() < 3)
            return fail("expected \"TICK PLAYER COMMAND ARGUMENTS\"");
        ScriptedCommand_s c;
        c.m_iLine = iLine;
        uint64_t iValue = 0;
        if (!ReadWhole(words[0], UINT32_MAX, iValue))
            return fail("the tick '" + words[0] + "' is not a whole number from 0 to 4294967295");
        c.m_iTick = static_cast<uint32_t>(iValue);
        // Player 0 is refused; in the callbacks' player filter 0 means no filter.
        if (!ReadWhole(words[1], UINT32_MAX, iValue) || iValue == 0)
            return fail("the player '" + words[1] + "' is not a player ID (1 or more)");
        c.m_iPlayer = static_cast<uint32_t>(iValue);
        c.m_Words.assign(words.begin() + 2, words.end());
        const Verb_s* pVerb = nullptr;
        for (const Verb_s& v : VERBS)
            if (c.m_Words[0] == v.m_szName)
                pVerb = &v;
        if (!pVerb)
            return fail("unknown command '" + c.m_Words[0] + "'");
        // "200 1 build Farm 10" has two arguments after the verb and is refused with "'build'
        // takes 3 arguments, not 2".
        const int iArgs = static_cast<int>(c.m_Words.size()) - 1;
        if (iArgs < pVerb->m_iMin || (pVerb->m_iMax >= 0 && iArgs > pVerb->m_iMax))
            return fail("'" + c.m_Words[0] + "' takes " + std::to_string(pVerb->m_iMin) +
                        (pVerb->m_iMax < 0                ? " or more"
                         : pVerb->m_iMax == pVerb->m_iMin ? ""
                                                          : " to " + std::to_string(pVerb->m_iMax)) +
                        " arguments, not " + std::to_string(iArgs));
        const std::string& verb = c.m_Words[0];
        float f = 0.0f;
        const bool bNumbers =
            verb == "build" || verb == "wall" || verb == "trade" || verb == "taunt" || verb == "alert";
        // Word 1 of a build or wall is the definition's name, so its numbers begin at word 2.
        for (size_t i = (verb == "build" || verb == "wall") ? 2 : 1; bNumbers && i < c.m_Words.size(); ++i)
        {
            if (verb == "trade" && i == 3)
                continue;
            // Numbers are read as floats, so 2147483647 rounds up to 2147483648 and fails the
            // range test below; the largest whole number that passes is 2147483520.
            if (!ReadNumber(c.m_Words[i], f))
                return fail("'" + c.m_Words[i] + "' is not a number");
            // Trade amounts and taunt numbers become 32-bit integers.
            if ((verb == "trade" || verb == "taunt") && !(f >= -2147483648.0f && f < 2147483648.0f))
                return fail("'" + c.m_Words[i] + "' is out of range");
        }
        // The name plus two numbers a point is always odd: 5 arguments make two points, while 6
        // would leave an X without its Y.
        if (verb == "wall" && iArgs % 2 == 0)
            return fail("a wall's points come in pairs of X and Y");
        // MakeCommand compares with "buy" alone, so any other word let through here would sell.
        if (verb == "trade" && c.m_Words[3] != "buy" && c.m_Words[3] != "sell")
            return fail("a trade is 'buy' or 'sell', not '" + c.m_Words[3] + "'");
        commands.push_back(std::move(c));
    }
    // Stable: one tick's commands keep their order in the file.
    std::stable_sort(commands.begin(), commands.end(),
                     [](const ScriptedCommand_s& a, const ScriptedCommand_s& b)
                     { return a.m_iTick < b.m_iTick; });
    return true;
}

// Needs the game's players, estates and definitions to be in place, and commands that
// ReadCommandFile accepted, since it reads w[1] without checking the count.
bool CheckCommandFile(const std::string& sPath, const std::vector<ScriptedCommand_s>& commands,
                      std::string& sError)
{
    // Used for the error message only; IsOnMap decides whether a point is allowed.
    const float fSide = static_cast<float>(Location::DIMENSION) * Location::SIZE;
    char szSide[32];
    std::snprintf(szSide, sizeof(szSide), "%.0f", static_cast<double>(fSide));
    for (const ScriptedCommand_s& c : commands)
    {
        const auto fail = [&](const std::string& sWhy)
        {
            sError = sPath + ":" + std::to_string(c.m_iLine) + ": " + sWhy;
            return false;
        };
        const std::vector<std::string>& w = c.m_Words;
        const std::string& verb = w[0];
        if (!PlayerManager::sm_singleton.GetPlayerFromID(c.m_iPlayer))
            return fail("there is no player " + std::to_string(c.m_iPlayer) + " in this game");
        const bool bNeedsEstate = verb != "chat" && verb != "taunt";
        if (bNeedsEstate && !FirstEstate(c.m_iPlayer))
            return fail("player " + std::to_string(c.m_iPlayer) + " has no estate");
        const bool bNamesDefinition = verb == "build" || verb == "wall" || verb == "repair" || verb == "demolish";
        if (!bNamesDefinition)
            continue;
        // For repair and demolish only the definition is checked, not whether the estate has such
        // a building. That is settled on the command's tick, so a file may build a farm on tick
        // 200 and demolish it later.
        const GameEntityDefinition* pDefinition = GameEntityManager::sm_singleton.GetDefinition(w[1]);
        if (!pDefinition)
            return fail("there is no definition '" + w[1] + "'");
        if (verb == "wall" && !pDefinition->IsOfType(WallDefinition::GetClassTypeId()))
            return fail("'" + w[1] + "' is not a wall");
        if (verb != "build" && verb != "wall")
            continue;
        // Runs once for a build, which has one point, and once per point for a wall.
        for (size_t i = 2; i + 1 < w.size(); i += 2)
        {
            float x = 0.0f, y = 0.0f;
            ReadNumber(w[i], x);
            ReadNumber(w[i + 1], y);
            if (!BuildAction::IsOnMap(VisVector_cl(x, y, 0.0f)))
                return fail("(" + w[i] + ", " + w[i + 1] + ") is off the map: X and Y run from 0 to below " +
                            szSide);
        }
    }
    return true;
}

// The commands must be sorted by tick, as ReadCommandFile leaves them. Everything is set before
// registering, so the first tick already sees the new list, a cursor at its start and the right
// filter.
void StartScriptedCommands(std::vector<ScriptedCommand_s> commands, uint32_t iOnlyPlayer)
{
    g_ScriptedCommands.m_Commands = std::move(commands);
    g_ScriptedCommands.m_iNext = 0;
    g_ScriptedCommands.m_iOnlyPlayer = iOnlyPlayer;
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(&g_ScriptedCommands);
}

// Only unhooks the handler; the list and the cursor stay until the next StartScriptedCommands
// replaces them.
void StopScriptedCommands()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(&g_ScriptedCommands);
}

void StartLordsCommands(uint32_t iOnlyPlayer)
{
    // The lords' commands are the castle map's: its estates, its places.
    if (IsSiege4Game())
        return;
    g_LordsCommands.m_iOnlyPlayer = iOnlyPlayer;
    Nimbral::FrameworkCallbacks::OnSimulationTick.RegisterCallback(&g_LordsCommands);
}

void StopLordsCommands()
{
    Nimbral::FrameworkCallbacks::OnSimulationTick.DeregisterCallback(&g_LordsCommands);
}
} // namespace Runner
