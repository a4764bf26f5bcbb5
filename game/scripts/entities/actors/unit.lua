-- The script of every unit. The file runs afresh for each unit definition that registers, so
-- each sets up the chores of the definition tables present so far.

local chores = {
    Peasant = { Carry = { speed = 1.0 }, Build = { speed = 1.0 } }, -- the worker of every production building
    Spearman = {},                                                 -- soldiers of the barracks
    Archer = {},
}

function OnRegister()
    for name, unitChores in pairs(chores) do
        local definition = _G[name]
        if definition and definition.Chores then
            for chore, settings in pairs(unitChores) do
                definition.Chores[chore] = settings
            end
        end
    end
end

-- Notifications from the unit: "IsAttackable" asks, "OnMoving" (with true or false) tells when
-- the unit starts and stops having reasons to move, "OnPlayGaitAnimation" and
-- "OnPlayIdleAnimation" when it starts walking or standing. The siege search asks "IsInRange":
-- whether the unit standing at one point strikes the other (a spear's reach, a bow's range).
local REACH = { Spearman = 250, Archer = 2500 }

function DoFunction(self, name, flag, target)
    if name == "IsAttackable" then
        return 1
    elseif name == "IsInRange" then
        local reach = REACH[self:GetEntityType()] or 0
        local dx, dy = target.x - flag.x, target.y - flag.y
        return dx * dx + dy * dy <= reach * reach
    end
end

-- Gaits: every unit walks on its kind's walk (gait 0) and stands on its idle (gait 1). Gait
-- tables are not saved, so a unit gets them when it is made (a peasant) or set at its post (a
-- soldier), and again when it is read back from a saved game.
local WALK, STAND = 0, 1
local SPEEDS = { Peasant = 1.0, Spearman = 1.2, Archer = 1.2 } -- metres per second

local function GiveGaits(self)
    local kind = self:GetEntityType()
    local speed = kind and SPEEDS[kind]
    if speed == nil then
        return
    end
    local prefix = "Units." .. kind .. "."
    self:AddGait(GameLib.GetAnimationID(prefix .. "Walk"), speed, false, false)
    self:AddGait(GameLib.GetAnimationID(prefix .. "Idle"), 0, false, false)
end

function OnConstruct(self)
    if self:IsInGroup("Worker") then
        GiveGaits(self)
    end
end

function OnInit(self)
    GiveGaits(self)
end

-- The unit's chores by id: 0 is the standing order every unit keeps at the bottom of its
-- stack, called once per game-update tick while nothing else is on top. A soldier stands by;
-- its scans keep watch. Phase 999 is the chore's clean-up when it is taken off the stack.
--
-- A peasant's standing order is a round: it walks to a cell before its estate's stockpile (a
-- go-to chore), works there (the "Work" chore), walks back to where it started, rests, and
-- starts over. Each push moves the standing order on to its next phase, where it carries on
-- once the pushed chore has ended. Where it started is kept in numbers, which saved games keep.
local STAND_BY, WORK = 0, 1
local CHORE_NAMES = { [STAND_BY] = "StandBy", [WORK] = "Work" }
local WORK_TICKS = 120
local REST_TICKS = 40
-- The cell the peasant works on: this many cells south of the stockpile's, clear of its walls.
local BEFORE_STOCKPILE = 3

local function Stockpile(self)
    local estate = self:GetEstate()
    local piles = estate and GameLib.GetEntities("Stockpile&" .. estate:GetName())
    return piles and piles[1]
end

local function PeasantRound(self, chore, phase)
    if phase == 0 then
        local pile = Stockpile(self)
        if pile == nil then
            return 0
        end
        local here = self:GetLockstepPosition()
        home_x, home_y = here.x, here.y
        local cell = pile:GetLocation()
        self:PushChore(GameLib.CreateGotoLocationChore(Location(cell.x, cell.y - BEFORE_STOCKPILE)))
        if not on_rounds then
            on_rounds = true
            print(string.format("unit.lua: a peasant starts its rounds to the stockpile at cell (%d, %d)", cell.x,
                cell.y))
        end
    elseif phase == 1 then
        if self:LastChoreFailed() then
            print("unit.lua: a peasant finds no way to the stockpile")
        end
        self:PushChore(WORK)
    elseif phase == 2 then
        self:PushChore(GameLib.CreateGotoPositionChore(Vector3(home_x or 0, home_y or 0, 0)))
    elseif chore:DoAfter(REST_TICKS) then
        chore:SetPhase(0)
    end
    return 0
end

function DoChore(self, chore, id, phase)
    if phase == 999 then
        return 0
    end
    if id == WORK then
        return chore:DoAfter(WORK_TICKS) and 1 or 0
    end
    if id == STAND_BY and self:IsInGroup("Worker") then
        return PeasantRound(self, chore, phase)
    end
    return 0
end

Actor = Actor or {}

function Actor.ResolveChoreName(self, id)
    return CHORE_NAMES[id] or "Unknown"
end

function Actor.OnInterrupted(self, state, storing)
end

-- At night a unit of another lord shows only when it stands in the open.
function Actor.IsVisibleToPlayer(self, player)
    return 0
end

function Actor.OnShroudChanged(self)
end

function Actor.OnGroundEntityChanged(self, ground)
end

function CanSelect(self)
    return 1
end

function OnEvent(self, event)
    return 1
end

-- Scan callbacks (kind 1 entered, 2 left, 4 still in range; index and count within the batch,
-- nearest first). Returning 0 would end this scan's callbacks for the tick.
local ENTERED = 1

function OnEnemyInRange(self, enemy, kind, index, count)
    if kind == ENTERED and index == 0 then
        print(string.format("unit.lua: an archer sees %d enemy soldier(s) in range", count))
    end
    return 1
end

function OnIntruder(self, intruder, kind, index, count)
    if kind == ENTERED then
        print("unit.lua: a spearman stands against an intruder")
    end
    return 1
end

-- A soldier of a lord set at its post (the garrison and the vanguard at the start; recruits get
-- their orders from their estate) takes its gaits and keeps watch from then on. Archers: every half second,
-- enemy soldiers within 3,000 units, entering, leaving and staying. Spearmen: every quarter
-- second, the nearest soldier of another lord within 1,500 units, entering and leaving.
function TakePost(self)
    local player = self:GetPlayer()
    if not player or not self:IsInGroup("Soldier") then
        return
    end
    GiveGaits(self)
    local enemies = "NOT_OWNED_BY(" .. player:GetID() .. ")"
    local ENTER_EXIT = GameLib.ScanTestTypes.ON_ENTER + GameLib.ScanTestTypes.ON_EXIT
    local scan
    if self:IsInGroup("Ranged") then
        scan = GameLib.CreateScan("EnemiesInRange", "OnEnemyInRange", 3000, ENTER_EXIT + GameLib.ScanTestTypes.ON_STAY,
                                  GameLib.SearchDimensions.TEST_2D, nil, enemies)
        scan:AddGroupFilter("Soldier", GameLib.SearchReturnTypes.ALL)
        self:AddScan(scan, 20)
    else
        scan = GameLib.CreateScan("Intruders", "OnIntruder", 1500, ENTER_EXIT, GameLib.SearchDimensions.TEST_2D, nil,
                                  enemies)
        scan:AddGroupFilter("Soldier", GameLib.SearchReturnTypes.CLOSEST)
        self:AddScan(scan, 10)
    end
    self:SetScansEnabled(true)
end
