-- Peer of sieve.c: one table of booleans indexed from 2, made once and
-- reused by every call, as the C program reuses its static array.
local flags = {}

local function sieve(n)
    local count = 0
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
