#include "cli/modemsession.h"

#include "cli/portchoice.h"
#include "cli/portfailure.h"

ModemSession::ModemSession(const CliContext &context)
    : ModemSession(ChoosePort(context.options.port), context.options.address)
{
}

ModemSession::ModemSession(const std::string &port, int address)
{
    if (address >= 0) kernel.SetModbusAddress(static_cast<uint8_t>(address));
    if (!kernel.Open(port)) ThrowOpenFailure(kernel);
}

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
