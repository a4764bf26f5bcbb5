-- The keep: the lord's seat; the attacker wins when it falls.

function OnRegister()
    Keep.Cost = { stone = 400, wood = 100 }
    Keep.BuildTime = 120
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
