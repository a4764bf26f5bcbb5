-- The farm: grows wheat on the field beside it.

function OnRegister()
    Farm.Cost = { wood = 25 }
    Farm.BuildTime = 15
end

function OnAddToWorld(self)
    built = true
end

function OnRemoveFromWorld(self)
    built = false
end

function DoFunction(self, name)
    if name == "IsAttackable" then
        return 1
    end
end

function OnEvent(self, event)
    return 1
end
