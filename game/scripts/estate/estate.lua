-- Each estate's script: it runs the estate's economy. The estate calls OnInit once, Update
-- twice a second of game time, and OnOwnerPlayerChanged when the estate changes hands.

-- Set once, on the estate's first update; a saved game keeps it, so a loaded estate does not
-- start its task and festival again.
started = false

-- OnInit runs when the estate is made and again when it comes back from a saved game, after
-- its globals were restored: it sets nothing the save holds, so a loaded game saves the same.
function OnInit(self)
end

-- The lord's keep wants an archer on its walls: it posts the job on the estate's job board, and
-- the garrison's spearmen are offered for it; the board turns the one nearest the keep into an
-- archer on one of the next ticks. Estates without a keep post nothing.
local function PostJobs(self)
    local keep = GameLib.GetEntity("Keep&" .. self:GetName(), nil, 0, GameLib.SearchReturnTypes.FIRST)
    if keep == nil then
        return
    end
    self:AddRequest(keep, "Archer", 1)
    local spearmen = GameLib.GetEntities("Spearman&" .. self:GetName())
    for _, spearman in ipairs(spearmen or {}) do
        self:MakeAvailable(spearman)
    end
end

-- The first update of an owned estate starts its census (a task that runs every tick), holds
-- its harvest festival (an occurrence) and posts its jobs.
function Update(self)
    if started or self:GetPlayer() == nil then
        return
    end
    started = true
    self:AddNamedTask("census", "scripts/estate/census_task.lua")
    local festival = self:CreateOccurrence("scripts/estate/festival.lua", 1, 600, 2)
    festival:Start()
    PostJobs(self)
end

-- The walls the lord draws with the wall tool when its castle stands: from the gatehouse's east
-- socket round the keep to its west socket, corner by corner (the ring's offsets from the
-- gatehouse, in world units). The corners by the gate stand back 350 so that they lie beyond
-- the tool's reach to the sockets (500), which would pull them onto the socket. Asked on the
-- lord's own machine only, by the interface; it changes nothing itself, the wall commands do.
-- Estates without a gatehouse draw nothing.
local WALL = "StoneWallStraight"
local SOCKET_OFFSET = 300
local RING = { { 700, 350 }, { 700, 2000 }, { -700, 2000 }, { -700, 350 } }

-- The estate's gatehouse, found among all gatehouses: a search for "Gatehouse&<estate>" would
-- make that combined group on this machine alone, and the groups are game state every peer holds.
local function OwnGatehouse(self)
    for _, gate in ipairs(GameLib.GetEntities("Gatehouse") or {}) do
        local estate = gate:GetEstate()
        if estate ~= nil and estate:GetID() == self:GetID() then
            return gate
        end
    end
    return nil
end

function DrawWalls(self)
    local gate = OwnGatehouse(self)
    if gate == nil then
        return false
    end
    local at = gate:GetLockstepPosition()
    local points = { Vector3(at.x + SOCKET_OFFSET, at.y, at.z) }
    for _, corner in ipairs(RING) do
        points[#points + 1] = Vector3(at.x + corner[1], at.y + corner[2], 0)
    end
    points[#points + 1] = Vector3(at.x - SOCKET_OFFSET, at.y, at.z)
    return HUD.DrawWallLine(WALL, self, points)
end

function OnOwnerPlayerChanged(self, oldOwner, newOwner)
end

function GetRootPosition(self)
    return rootPosition or Vector3(0, 0, 0)
end

-- Named numbers the players set through their commands (an alert level, a tax rate).
function SetParameter(self, name, value)
    self:SetDynamicProperty(name, value)
end
