-- The attacker's vanguard: the camp's spearmen gathered in one clan. The lord's orders reach it
-- as clan commands; a march order sends every spearman to the order's point in formation. Once
-- the vanguard stands before the castle, it reads the castle from where it stands (its walls and
-- gates, nearest first) and the wall-target search picks the wall it will batter.

-- The order kinds the vanguard knows (the clan command's command number).
MARCH = 25
-- The spearmen's gaits (their unit script gives them): walking and standing.
local WALK, STAND = 0, 1

-- The castle the vanguard besieges (the defender's estate), and the front it marches on.
local CASTLE = 0
local FRONT = Vector3(3500, 3700, 0)
-- The clan looks about once a second; a second after it arrived it names its wall.
local UPDATE_TICKS = 40
local SEARCH_TICK = 600

-- The vanguard marches two abreast, a pace wider than the default ten-abreast line, so the
-- column fits the gap before the northern wall. Formation layouts live with the path finder for
-- the run, not in saved games: every clan registers its own when it starts, new or loaded, and
-- keeps the id for orders that name no formation of their own.
local SPACING = 150
local COLUMNS = 2
formation = nil

-- The vanguard stands ready to march: walking is its gait, standing its idle.
local function ReadyToMarch(spearman)
    spearman:SetGait(WALK)
    spearman:SetIdle(STAND)
end

-- Gathers the camp's spearmen when the clan is made (scripts/estate/clans/muster.lua); a clan
-- read back from a saved game already holds them.
function OnInit(self)
    formation = GameLib.RegisterFormation(SPACING, COLUMNS)
    print(string.format("vanguard.lua: the vanguard forms %d abreast (formation %s)", COLUMNS, tostring(formation)))
    Muster.Gather(self, "Spearman", UPDATE_TICKS, ReadyToMarch)
end

-- Once, on the update that falls in the search's second: the schedule is saved with the clan,
-- so a loaded game searches on the same tick as the straight one.
function OnUpdate(self)
    local tick = GameLib.GetCurrentFrame()
    if tick < SEARCH_TICK or tick >= SEARCH_TICK + UPDATE_TICKS then
        return
    end
    local castle = GameLib.GetEstateFromID(CASTLE)
    if castle == nil then
        return
    end
    -- The castle as seen from the front: the gate nearest the vanguard is its first target when
    -- the castle has one, else the nearest exposed wall.
    local layer = castle:GetProximityLayer()
    if layer ~= nil then
        layer:Analyze(Location(FRONT), self:GetEstate())
        local gates, walls = layer:GetGatehouses() or {}, layer:GetWalls() or {}
        local target = gates[1] or walls[1]
        print(string.format("vanguard.lua: the castle shows %d gates and %d walls from the front%s", #gates, #walls,
            target and string.format("; the nearest is %s", target:GetEntityType() or "?") or ""))
    end
    local wall = AILib.FindWallTarget(Location(FRONT), castle)
    if wall:IsValidMapLocation() then
        print(string.format("vanguard.lua: the vanguard attacks the wall at cell (%d, %d)", wall.x, wall.y))
        -- Where the leading spearman sets a ladder to it: the open cell near the front that
        -- the siege search finds closest to a ladder's reach of the wall.
        local leader = self:Get(0)
        if leader ~= nil then
            local point = AILib.FindInitialLadderLocation(Location(FRONT), wall, castle, leader)
            if point:IsValidMapLocation() then
                print(string.format("vanguard.lua: the leader sets a ladder from cell (%d, %d)", point.x, point.y))
            else
                print("vanguard.lua: the leader finds no place for a ladder")
            end
        end
    else
        print("vanguard.lua: the vanguard finds no wall to attack")
    end
end

function DoFunction(self, name, action)
    if name ~= "OnAction" or action == nil then
        return
    end
    if action:GetCommandID() == MARCH then
        Muster.March(self, action, formation)
    end
end
