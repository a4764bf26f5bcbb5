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
