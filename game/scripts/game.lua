-- The sample game's main script. The framework calls Init once at start-up (returning 0
-- refuses the start) and OnSimulationUpdate every 20th simulation tick (twice a second).

-- Globals travel with saved games (locals do not), so a loaded game keeps its schedule.
updates = 0

-- After each wall layout the library asks the global table to give the attachments standing in
-- wall slots their pieces again. The sample game puts nothing on its walls.
_G.ReassignSlotAttachments = function(reason) end

-- The defender's keep stands at (3200, 2600); its watch patrols the cells within three cells of
-- it, and each half second of game time moves to one of them, drawn from the synchronised
-- generator so that every machine sends the watch to the same cell.
local KEEP_POSITION = Vector3(3200, 2600, 0)
local PATROL_RADIUS = 3
local patrol = {}
watchX, watchY = nil, nil

-- The attacker's scouts watch from the camp's barracks for the nearest building of another lord.
local CAMP_POSITION = Vector3(9600, 10400, 0)
local SCOUT_RANGE = 12000
local ATTACKER = 2

local function ScoutNearestEnemyBuilding()
    local target = GameLib.GetEntity("Building", CAMP_POSITION, SCOUT_RANGE,
        GameLib.SearchReturnTypes.CLOSEST, "NOT_OWNED_BY(" .. ATTACKER .. ")")
    if target then
        local kind = GameLib.GetEntityIndex(target, "Castle") >= 0 and "castle building" or "building"
        print(string.format("game.lua: the attacker's scouts see a %s, %d of %d buildings", kind,
            GameLib.GetEntityIndex(target, "Building") + 1, GameLib.GetEntityCount("Building")))
    else
        print("game.lua: the attacker's scouts see no enemy building")
    end
end

-- The patrol cells, ring by ring around the keep (the map's cells are known once it has loaded).
local function FindPatrolCells()
    patrol = {}
    local spread = SquareSpread(Location(KEEP_POSITION), PATROL_RADIUS)
    while not spread:IsEnd() do
        local cell = spread:GetLocation()
        if spread:GetCurrentRadius() > 0 then
            patrol[#patrol + 1] = cell
        end
        spread:Next()
    end
end

-- Day and weather: the day moves on to the next time of day every 15 seconds of game time
-- (from the evening the mission opens on: midnight, morning, noon, evening again), and the weather
-- changes every 40 seconds (clear, stormy, rainy, sunny). Both are chosen inside the simulation
-- update, so every machine sees the same sky at the same tick; the day cycle keeps its time of
-- day in saved games.
local function NextTimeOfDay()
    GameLib.IncTimeOfDay()
end

local function NextWeather()
    GameLib.SetWeather((GameLib.GetWeather() + 1) % 4)
end

-- The chat display: lines arrive as values (name, colour 0xRRGGBB, text), shown as they stand.
_G.HUD = _G.HUD or {}
HUD.Messages = HUD.Messages or {}
HUD.Messages.AddChat = function(name, colour, text)
    print(string.format("chat [%s] %s", name, text))
end

-- The HUD's estate list: every estate of the game with its lord, the local player's own marked.
HUD.ListEstates = function()
    local localPlayer = GameLib.GetLocalPlayer()
    for _, estate in ipairs({ GameLib.GetEstates() }) do
        local owner = estate:GetPlayer()
        print(string.format("HUD: estate %d %s, held by %s%s", estate:GetID(), estate:GetName(),
            owner and owner:GetName() or "no lord",
            (owner and localPlayer and owner:GetID() == localPlayer:GetID()) and " (yours)" or ""))
    end
end

function Init()
    print("game.lua: the sample game starts")
    return 1
end

function OnSimulationUpdate()
    updates = updates + 1
    if #patrol == 0 then
        FindPatrolCells()
    end
    if #patrol > 0 then
        local cell = patrol[RandomLib.GetRandRange(1, #patrol)]
        watchX, watchY = cell.x, cell.y
    end
    if updates % 30 == 0 then
        NextTimeOfDay()
    end
    if updates % 80 == 0 then
        NextWeather()
    end
    -- Once every ten seconds of game time, say where the game stands.
    if updates % 20 == 0 then
        print(string.format("game.lua: %d seconds of game time, day %d, %s", updates / 2, GameLib.GetDay(),
            GameLib.IsShroudEnabled() and "night" or "day"))
        if watchX then
            print(string.format("game.lua: the keep's watch stands at cell (%d, %d) of %d around the keep",
                watchX, watchY, #patrol))
        end
        ScoutNearestEnemyBuilding()
    end
end

function OnAfterGameLoaded()
    print("game.lua: game loaded")
    GameLib.RebuildStaticShroud()
    HUD.ListEstates()
    FindPatrolCells()
end
