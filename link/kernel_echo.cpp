// The echo of a request on a two-wire line: whether to look for it, and what it teaches.
#include "link/kernelunit_v2.h"

#include <algorithm>

bool TExchangeKernel::EchoExpected() const
{
    return Echo == EchoMode::On || (Echo == EchoMode::Auto && lineEchoes_.value_or(true));
}

std::chrono::milliseconds TExchangeKernel::EchoTime(const bytes &request) const
{
    if (!EchoExpected()) return std::chrono::milliseconds(0);
    constexpr int64_t kBitsPerByte = 10;
    const int64_t baud = std::max<int64_t>(OpenParams.BaudRate, 1);
    return std::chrono::milliseconds((static_cast<int64_t>(request.size()) * kBitsPerByte * 1000 + baud - 1) / baud);
}

EchoMatch TExchangeKernel::EchoToFollow() const
{
    return EchoExpected() ? EchoMatch{EchoMatch::Verdict::Undecided, 0, {}} : EchoMatch{};
}

void TExchangeKernel::FollowEcho(const bytes &received, const bytes &request, EchoMatch &echo, bool atEnd) const
{
    if (echo.verdict != EchoMatch::Verdict::Undecided) return;
    echo = atEnd ? MatchEchoAtEnd(received, request, echoShape_) : MatchEcho(received, request, echoShape_);
    // A read answer without data is its request's very bytes: alone, they are an echo only on a
    // line known to echo.
    if (atEnd && received == request && Echo == EchoMode::Auto && !lineEchoes_.value_or(false)) echo = {};
}

void TExchangeKernel::LearnEcho(const EchoMatch &echo, size_t requestLength, bool answerSound)
{
    if (!answerSound || Echo == EchoMode::Off) return;
    if (echo.verdict == EchoMatch::Verdict::Found) {
        echoShape_ = echo.shape;
        lineEchoes_ = true;
    } else if (echo.verdict == EchoMatch::Verdict::None && !lineEchoes_ && requestLength > kMaxEchoLost) {
        // Only a request longer than the bytes an echo may lose would have left some behind.
        lineEchoes_ = false;
    }
}
