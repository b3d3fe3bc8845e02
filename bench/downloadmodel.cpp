#include "bench/downloadmodel.h"

#include "bench/linetiming.h"

double RowDeviceMs()
{
    return kTurnaroundMs + kRowProgrammingMs;
}

double DownloadModelMs(const std::vector<bytes> &requests, const std::vector<bytes> &answers)
{
    double ms = kSecondChanceMs + double(requests[1].size() + answers[1].size()) * kByteMs + kTurnaroundMs;
    for (size_t i = kFirstRow; i < requests.size(); ++i)
        ms += double(requests[i].size() + answers[i].size()) * kByteMs + RowDeviceMs();
    return ms;
}

double DataRowModelMs()
{
    return double(6 + 16 + 4) * kByteMs + RowDeviceMs();
}
