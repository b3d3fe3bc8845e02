#include "cli/modemsession.h"

#include "cli/portchoice.h"

ModemSession::ModemSession(const CliContext &context)
{
    const std::string port = ChoosePort(context.options.port);
    if (context.options.address >= 0) kernel.SetModbusAddress(static_cast<uint8_t>(context.options.address));
    if (!kernel.Open(port)) throw CommandFailed(kernel.GetLastError());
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
