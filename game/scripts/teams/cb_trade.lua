-- The market. Each estate keeps its gold and its goods as properties of its own (saved with
-- it); buying pays the price of each unit in gold, selling earns half of it.

local PRICES = { [1] = 2, [2] = 3, [3] = 1 } -- wood, stone, food: gold per unit
local START_GOLD = 200

local function Get(estate, key, default)
    if estate:HasDynamicProperty(key) then
        return estate:GetDynamicProperty(key)
    end
    return default
end

local function Trade(estate, resource, amount, buying)
    if not estate then
        print("cb_trade.lua: a trade for an estate that does not exist")
        return
    end
    local price = (PRICES[resource] or 1) * amount
    local gold = Get(estate, "gold", START_GOLD)
    local key = "goods" .. resource
    local goods = Get(estate, key, 0)
    if buying then
        if gold < price then
            print("cb_trade.lua: not enough gold")
            return
        end
        estate:SetDynamicProperty("gold", gold - price)
        estate:SetDynamicProperty(key, goods + amount)
    else
        local sold = math.min(goods, amount)
        estate:SetDynamicProperty("gold", gold + (PRICES[resource] or 1) * sold / 2)
        estate:SetDynamicProperty(key, goods - sold)
    end
end

function OnBuyResource(estate, resource, amount, scriptFlag)
    Trade(estate, resource, amount, true)
end

function OnSellResource(estate, resource, amount, scriptFlag)
    Trade(estate, resource, amount, false)
end
