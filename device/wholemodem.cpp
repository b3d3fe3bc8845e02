/*
 * Calls the readers in a fixed order, each filling the shared image; the about text, read first,
 * is what it returns.
 */
#include "device/wholemodem.h"

#include "device/parameters.h"

void ReadParameterBlocks(const ModemContext &modem)
{
    ReadLoraWanParams(modem);
    ReadSramEepromBlocks(modem);
    ReadAddParams(modem);
}

std::string ReadWholeModem(const ModemContext &modem)
{
    std::string about = ReadAboutText(modem);
    ReadParameterBlocks(modem);
    ReadBack(modem, kItemTestValue);
    ReadScripts(modem);
    return about;
}
