-- The peasant: the worker of every production building.

function OnRegister()
    Peasant.Chores.Carry = { speed = 1.0 }
    Peasant.Chores.Build = { speed = 1.0 }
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
