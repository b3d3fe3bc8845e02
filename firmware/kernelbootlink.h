/*
 * Adapts TExchangeKernel to BootLink by forwarding each call unchanged: openness is the kernel's
 * Opened flag, and error text goes to and from the kernel.
 */
#pragma once

#include "firmware/bootdownload.h"
#include "link/kernelunit_v2.h"

// The download's link over the program's kernel.
class KernelBootLink : public BootLink {
public:
    explicit KernelBootLink(TExchangeKernel &kernel) : kernel_(kernel) {}

    bool IsOpen() override { return kernel_.Opened; }
    bool RawExchange(const bytes &tx, std::string &answer, bool noAnswer) override
    {
        return kernel_.RawExchange(tx, answer, noAnswer);
    }
    std::string LastError() override { return kernel_.GetLastError(); }
    void SetLastError(const std::string &text) override { kernel_.SetLastError(text); }

private:
    // Held by reference, so the kernel must outlive this link.
    TExchangeKernel &kernel_;
};
