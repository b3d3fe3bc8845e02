/*
 * Maps the modem's two keys onto an ABP session: AppKey becomes appSKey, NwkKey becomes all three
 * network session keys, and every frame counter stays 0.
 */
#include "netserver/registration.h"

NetActivation ActivationFromModem(const std::string &devEui, const std::string &devAddr,
                                  const std::string &appKey, const std::string &nwkKey)
{
    NetActivation activation;
    activation.devEui = devEui;
    activation.devAddr = devAddr;
    activation.appSKey = appKey;
    activation.nwkSEncKey = nwkKey;
    activation.sNwkSIntKey = nwkKey;
    activation.fNwkSIntKey = nwkKey;
    return activation;
}
