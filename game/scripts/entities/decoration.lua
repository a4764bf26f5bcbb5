-- Scenery: trees, rocks and wells. They only stand in the way.

function OnRegister()
end

function DoFunction(self, name)
    if name == "IsAttackable" then
        return 0
    end
end

function OnEvent(self, event)
    return 1
end
