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
-- "OnPlayIdleAnimation" when it starts walking or standing.
function DoFunction(self, name, flag)
    if name == "IsAttackable" then
        return 1
    end
end

-- The unit's chores by id: 0 is the standing order every unit keeps at the bottom of its
-- stack, called once per game-update tick while nothing else is on top. A unit stands by; its
-- scans keep watch. Phase 999 is the chore's clean-up when it is taken off the stack.
local CHORE_NAMES = { [0] = "StandBy" }

function DoChore(self, chore, id, phase)
    if phase == 999 then
        return 0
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
-- their orders from their estate) keeps watch from then on. Archers: every half second,
-- enemy soldiers within 3,000 units, entering, leaving and staying. Spearmen: every quarter
-- second, the nearest soldier of another lord within 1,500 units, entering and leaving.
function TakePost(self)
    local player = self:GetPlayer()
    if not player or not self:IsInGroup("Soldier") then
        return
    end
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
