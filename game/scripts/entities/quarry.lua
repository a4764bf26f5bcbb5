-- The quarry: its workers cut stone from a deposit.

function OnRegister()
    Quarry.Cost = { wood = 40 }
    Quarry.BuildTime = 20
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
