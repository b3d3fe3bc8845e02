/*
 * Defines the shared modem image, zero-initialized, and the receive buffer.
 */
#include "device/modemdata.h"

tp_LORAMODEM ModemData{};
bytes ReceiveBuffer;
