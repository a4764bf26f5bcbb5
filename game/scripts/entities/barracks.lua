-- The barracks: trains spearmen and archers from peasants.

function OnRegister()
    Barracks.Cost = { wood = 80, stone = 40 }
    Barracks.BuildTime = 40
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
