/*
 * Holds the process's one system description and works out the platform kind from it.
 */
#include "device/DeviceSystem.h"

#include <cstring>

namespace {
DeviceSystem theSystem;
}

DeviceSystem& TheDeviceSystem() { return theSystem; }

void device_system_reset() { theSystem = DeviceSystem(); }

int platform_kind_of(const char* text, bool denied, int osMajor)
{
    // Any major version but 3, even a lower one, takes the later numbers.
    const bool v3 = osMajor == 3;
    // A refusal decides before the text is looked at, so a null text with version 5 gives 4.
    if (denied)
        return v3 ? 2 : 4;
    if (!text)
        return 0;
    if (std::strcmp(text, "PocketPC") == 0)
        return v3 ? 1 : 3;
    if (std::strcmp(text, "Smartphone") == 0)
        return v3 ? 2 : 4;
    if (std::strcmp(text, "HPC") == 0 || std::strcmp(text, "Handheld") == 0)
        return v3 ? 5 : 6;
    return 0;
}

int platform_type()
{
    return platform_kind_of(theSystem.platformText.c_str(), theSystem.platformQueryDenied, theSystem.osMajor);
}
