/*
 * Sums per-frame wire times and device delays into the download's two models, and gives one data
 * row's model.
 */
#include "bench/downloadmodel.h"

#include "bench/linetiming.h"

double RowDeviceMs()
{
    return kTurnaroundMs + kRowProgrammingMs;
}

DownloadModels ModelDownload(const std::vector<bytes> &requests, const std::vector<bytes> &answers)
{
    double rest = 0; // everything after the identification
    for (size_t i = 1; i < requests.size(); ++i)
        rest += double(requests[i].size() + answers[i].size()) * kByteMs + (i < kFirstRow ? kTurnaroundMs : RowDeviceMs());
    const double identification = double(requests[0].size() + answers[0].size()) * kByteMs + kTurnaroundMs;
    return {identification + rest, kSecondChanceMs + rest};
}

double DataRowModelMs()
{
    return double(6 + 16 + 4) * kByteMs + RowDeviceMs();
}
