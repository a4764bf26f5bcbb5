-- The woodcutter's hut: its worker fells trees and carries logs to the stockpile.

function OnRegister()
    WoodcuttersHut.Cost = { wood = 30 }
    WoodcuttersHut.BuildTime = 15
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
