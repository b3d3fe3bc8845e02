/*
 * Computes, for one exchange, the last answer byte's time, the number of port looks and its
 * margin, then sums these over a run's frames into both models.
 */
#include "bench/exchangemodel.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "bench/linetiming.h"
#include "bench/table.h"

double ExchangeModel::Ms() const
{
    return looks * kLookMs;
}

ExchangeModel ModelExchange(size_t requestBytes, size_t answerBytes)
{
    ExchangeModel model;
    model.lastByteMs = double(requestBytes + answerBytes) * kByteMs + kTurnaroundMs;
    // With 30 ms looks, E = 45 ms gives ⌈1.5⌉ + 1 = 3 looks, 90 ms; fmod gives 15 ms past the last
    // look, so the margin is 15 ms.
    model.looks = int(std::ceil(model.lastByteMs / kLookMs)) + 1;
    const double sinceLook = std::fmod(model.lastByteMs, kLookMs);
    model.marginMs = std::min(sinceLook, kLookMs - sinceLook);
    // The request and the answer's first byte must arrive, after the turnaround, before the first
    // look.
    model.answersInTime = double(requestBytes + 1) * kByteMs + kTurnaroundMs < kLookMs;
    return model;
}

ExchangeModels PrintExchangeModels(const std::vector<bytes> &requests, const std::vector<bytes> &answers)
{
    ExchangeModels total;
    // Frames are paired by index, up to the shorter list.
    for (size_t i = 0; i < requests.size() && i < answers.size(); ++i) {
        const ExchangeModel model = ModelExchange(requests[i].size(), answers[i].size());
        std::cout << "  exchange " << i + 1 << ": request " << requests[i].size() << " B + answer "
                  << answers[i].size() << " B on the wire and " << kTurnaroundMs << " ms turnaround: last byte at "
                  << Fixed(model.lastByteMs, 1) << " ms, " << model.looks << " looks = " << Fixed(model.Ms(), 0)
                  << " ms (nearest look " << Fixed(model.marginMs, 1) << " ms away)"
                  << (model.answersInTime ? "" : "; ANSWER STARTS TOO LATE") << "\n";
        total.protocolMs += model.Ms();
        total.wireMs += model.WireMs();
    }
    return total;
}

FigureRow ExchangeFigureRow(const std::string &figure, const Spread &measured, const ExchangeModels &models,
                            double wireGoalRatio, double protocolGoalRatio)
{
    // The note recovers the look count from the protocol total.
    const TwoModels both{models.wireMs, models.protocolMs, " (" + Fixed(models.protocolMs / kLookMs, 0) + " looks)"};
    return TwoModelRow(figure, measured, 1, "ms", both, wireGoalRatio, protocolGoalRatio);
}
