/*
 * Takes one listener look through the kernel's streaming read; in echo mode, any byte read is sent
 * straight back without waiting for an answer.
 */
#include "link/listenstep.h"

#include <string>

namespace {

constexpr int kPlainReadWaitMs = 30;

} // namespace

ListenLook ListenOnce(TExchangeKernel &kernel, bool echo, int echoWaitMs)
{
    ListenLook look;
    if (echo) kernel.ReadDMA(look.received, echoWaitMs, true);
    else kernel.ReadDMA(look.received, kPlainReadWaitMs, false);
    std::string answer;
    if (echo && !look.received.empty()) look.echoed = kernel.RawExchange(look.received, answer, true);
    return look;
}
