-- Peer of sieve.c: a table of booleans.
local function sieve(n)
    local flags, count = {}, 0
    for i = 2, n do flags[i] = true end
    for i = 2, n do
        if flags[i] then
            count = count + 1
            for j = i + i, n, i do flags[j] = false end
        end
    end
    return count
end

local count = 0
for round = 1, 10 do count = sieve(1000000) end
print(count)
