-- The stockpile: where wood, stone and food are kept.

function OnRegister()
    Stockpile.Cost = { wood = 20 }
    Stockpile.BuildTime = 10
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
