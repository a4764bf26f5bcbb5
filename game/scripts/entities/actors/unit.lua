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

function DoFunction(self, name)
    if name == "IsAttackable" then
        return 1
    end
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
