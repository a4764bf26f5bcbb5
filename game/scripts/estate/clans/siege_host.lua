-- An attacking lord's host on the siege map: the camp's spearmen gathered in one clan. A march
-- order (a clan command naming the castle's keep as its target) sends every spearman to the
-- order's point in formation; from then on the host reads the castle from its front every ten
-- seconds of game time with the siege searches: the wall to batter, and the wall piece its first
-- spearman would strike.

-- The order kinds the host knows (the clan command's command number).
MARCH = 25

-- Ten abreast, a pace apart: a column of 250 spearmen is 25 ranks deep.
local SPACING = 150
local COLUMNS = 10
-- The clan looks about once a second; the searches run once in every 400 ticks, from tick 200.
local UPDATE_TICKS = 40
local FIRST_SEARCH = 200
local SEARCH_EVERY = 400

-- Globals travel with saved games: the front and the castle of the order, and the searches run.
formation = nil
frontX, frontY = nil, nil
castleID = nil
searches = 0
lastWall = nil

-- Gathers the camp's spearmen (scripts/estate/clans/muster.lua).
function OnInit(self)
    formation = GameLib.RegisterFormation(SPACING, COLUMNS)
    Muster.Gather(self, "Spearman", UPDATE_TICKS)
end

local function Search(self)
    local castle = GameLib.GetEstateFromID(castleID)
    if castle == nil then
        return
    end
    local front = Location(Vector3(frontX, frontY, 0))
    local wall = AILib.FindWallTarget(front, castle)
    local piece = nil
    local first = self:Get(0)
    if first ~= nil then
        piece = AILib.FindMeleeWallTarget(first, castle, front)
    end
    searches = searches + 1
    local cell = wall:IsValidMapLocation() and string.format("(%d, %d)", wall.x, wall.y) or "none"
    if cell ~= lastWall then
        lastWall = cell
        print(string.format("siege_host.lua: the host of estate %d searches castle %d on tick %d: wall %s, %s",
            self:GetEstate():GetID(), castleID, GameLib.GetCurrentFrame(), cell,
            piece and "a wall piece to strike" or "no wall piece to strike"))
    end
end

function OnUpdate(self)
    local tick = GameLib.GetCurrentFrame()
    if castleID == nil or tick < FIRST_SEARCH or (tick - FIRST_SEARCH) % SEARCH_EVERY >= UPDATE_TICKS then
        return
    end
    Search(self)
end

function DoFunction(self, name, action)
    if name ~= "OnAction" or action == nil or action:GetCommandID() ~= MARCH then
        return
    end
    local point = action:GetPosition()
    local target = action:GetTarget()
    local castle = target and target:GetEstate()
    if castle ~= nil then
        frontX, frontY, castleID = point.x, point.y, castle:GetID()
    end
    Muster.March(self, action, formation)
    print(string.format("siege_host.lua: the host of estate %d marches %d spearmen on castle %s",
        self:GetEstate():GetID(), self:GetCount(), tostring(castleID)))
end
