#include "bench/exchangemodel.h"

#include <algorithm>
#include <cmath>

#include "bench/linetiming.h"

double ExchangeModel::Ms() const
{
    return looks * kLookMs;
}

ExchangeModel ModelExchange(size_t requestBytes, size_t answerBytes)
{
    ExchangeModel model;
    model.lastByteMs = double(requestBytes + answerBytes) * kByteMs + kTurnaroundMs;
    model.looks = int(std::ceil(model.lastByteMs / kLookMs)) + 1;
    const double sinceLook = std::fmod(model.lastByteMs, kLookMs);
    model.marginMs = std::min(sinceLook, kLookMs - sinceLook);
    model.answersInTime = double(requestBytes + 1) * kByteMs + kTurnaroundMs < kLookMs;
    return model;
}
