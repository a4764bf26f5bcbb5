-- The gatehouse: joins two wall lines and lets the owner's units through.

function OnRegister()
    Gatehouse.Cost = { stone = 150 }
    Gatehouse.BuildTime = 60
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
