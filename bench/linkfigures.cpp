// One-item read, the "Считать" sequence and the script table read, against the emulated modem
// on a paced line; each measured against the model of its exchanges (exchangemodel.h), taken
// from the frames of the same run.
#include <iostream>
#include <string>
#include <stdexcept>
#include <vector>

#include "bench/exchangemodel.h"
#include "bench/figures.h"
#include "bench/linetiming.h"
#include "bench/modemonline.h"
#include "bench/monotonic.h"
#include "device/modemaccess.h"
#include "device/modemdata.h"

namespace {

// A local line ends an answer when it is whole; a serial server's line must not do worse than
// it did against the protocol's looks.
constexpr double kWireGoalRatio = 1.30;
constexpr double kRemoteProtocolGoalRatio = 1.10;

struct Operation {
    const char *figure;
    size_t exchanges;
    int repeats;
    void (*run)();
};

void ReadOneItem()
{
    ReadBack(kItemTestValue);
}

// What the "Считать" button reads, in its order.
void ReadParameterBlocks()
{
    ReadAboutText();
    ReadLoraWanParams();
    ReadSramEepromBlocks();
    ReadAddParams();
    ReadBack(kItemTestValue);
}

const Operation kOperations[] = {
    {"One-item read (1 exchange)", 1, 20, ReadOneItem},
    {"\"Считать\" sequence (6 exchanges)", 6, 10, ReadParameterBlocks},
    {"Script table read (8 exchanges)", 8, 10, ReadScripts},
};

void Measure(ModemOnLine &modem, const Operation &operation, const std::string &figure, double wireGoalRatio,
             double protocolGoalRatio, ResultTable &table)
{
    operation.run(); // the first use of the port is not what is measured
    std::vector<double> times;
    std::vector<bytes> requests;
    std::vector<bytes> answers;
    for (int r = 0; r < operation.repeats; ++r) {
        modem.emulator.ClearLog();
        const int64_t start = MonotonicNs();
        operation.run();
        times.push_back(MillisecondsSince(start));
        requests = modem.emulator.ReceivedFrames();
        answers = modem.emulator.SentFrames();
        if (requests.size() != operation.exchanges || answers.size() != operation.exchanges)
            throw std::runtime_error(std::string(operation.figure) + ": unexpected number of frames");
    }
    std::cout << figure << ", " << operation.repeats << " runs:\n";
    const ExchangeModels models = PrintExchangeModels(requests, answers);
    table.Add(ExchangeFigureRow(figure, SpreadOf(times), models, wireGoalRatio, protocolGoalRatio));
}

} // namespace

void LinkFigures(ResultTable &table)
{
    try {
        ModemOnLine modem;
        if (!modem.priority.Active()) std::cout << "link figures without real-time priority: expect noise\n";
        for (const Operation &operation : kOperations) Measure(modem, operation, operation.figure, kWireGoalRatio, 0, table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Link reads", error.what()));
    }
}

void RemoteLinkFigures(ResultTable &table)
{
    try {
        ModemOnLine modem({}, true);
        for (const Operation &operation : kOperations)
            if (operation.exchanges <= 6)
                Measure(modem, operation, std::string("Remote (ser2net, RFC 2217): ") + operation.figure, 0,
                        kRemoteProtocolGoalRatio, table);
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Remote reads (ser2net)", error.what()));
    }
}
