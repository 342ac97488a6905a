// Dotted IPv4 texts of transport addresses.
#include "network/PeerTransport.h"

#include <cstdio>

char* FormatIPv4(uint32_t address, char* buffer)
{
    std::snprintf(buffer, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    return buffer;
}

bool ParseIPv4(const char* text, uint32_t& address)
{
    if (!text)
        return false;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; part++) {
        if (part > 0 && *p++ != '.')
            return false;
        if (*p < '0' || *p > '9')
            return false;
        uint32_t byte = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            byte = byte * 10 + uint32_t(*p++ - '0');
            // Checked after each digit, so byte never passes 2559 and cannot overflow; 001 passes,
            // 0001 fails.
            if (++digits > 3 || byte > 255)
                return false;
        }
        value = value << 8 | byte;
    }
    if (*p != 0)
        return false;
    // Set only once the whole text has matched, so a failed parse leaves the caller's value alone.
    address = value;
    return true;
}
