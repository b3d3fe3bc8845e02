// The event stream: a GET that collects until the server has been silent for 300 ms. Figure:
// from the moment the server sent its last byte to the moment the request returns. Model: the
// 300 ms of silence.
#include <iostream>
#include <stdexcept>
#include <vector>

#include "bench/figures.h"
#include "bench/monotonic.h"
#include "bench/streamserver.h"
#include "netserver/restrequest.h"
#include "netserver/urls.h"

namespace {

constexpr int kRepeats = 10;
// The server sleeps before each event, so three events take about 60 ms before the silence starts;
// the figure begins at the last byte and leaves that out.
constexpr int kEventGapMs = 20;
constexpr double kGoalMs = 320;

// Each event carries its own fCnt and publishedAt, so finding the last one in the answer shows the
// whole stream arrived.
std::vector<std::string> Events()
{
    std::vector<std::string> events;
    for (int i = 0; i < 3; ++i)
        events.push_back(R"({"result":{"type":"up","payloadJSON":"{\"fCnt\":)" + std::to_string(i) +
                         R"(,\"fPort\":2,\"data\":\"AQID\"}","publishedAt":"2024-03-15T10:00:0)" + std::to_string(i) +
                         R"(Z"}})");
    return events;
}

} // namespace

void StreamFigure(ResultTable &table)
{
    try {
        const std::vector<std::string> events = Events();
        EventStreamServer server(events, kEventGapMs);
        // The server answers any path alike; only the port matters.
        const std::string url = EventsUrl("http://127.0.0.1:" + std::to_string(server.Port()) + "/api", "0004a30b001c0530");
        const StatusSink ignore = [](const std::string &) {};
        std::vector<double> times;
        for (int r = 0; r < kRepeats; ++r) {
            std::string answer;
            const bool ok = RestRequest(answer, url, "token", rmGet, "", ignore, true);
            // Read straight after the call, before the checks, so searching the answer adds
            // nothing to the figure.
            const int64_t end = MonotonicNs();
            if (!ok || answer.find(events.back()) == std::string::npos)
                throw std::runtime_error("the stream did not come through");
            // The server stamped LastByteNs after sending the last event; a return 305 ms later
            // gives 305.0, to set against the model's silence.
            times.push_back(double(end - server.LastByteNs()) / 1e6);
        }
        const Spread measured = SpreadOf(times);
        const double modelMs = double(kStreamSilenceMs);
        std::cout << "Event stream, " << kRepeats << " runs: " << events.size() << " events " << kEventGapMs
                  << " ms apart, then silence; last byte to end of request " << WithSpread(measured, 1, "ms") << "\n";
        // Here the goal is met at exactly kGoalMs, unlike the start-up rows, which need a median
        // strictly below their goal.
        table.Add({"Event stream: last byte to end of request", WithSpread(measured, 1, "ms"),
                   Fixed(modelMs, 0) + " ms silence", Ratio(measured.median, modelMs), "≤ " + Fixed(kGoalMs, 0) + " ms",
                   Met(measured.median <= kGoalMs)});
    } catch (const std::exception &error) {
        table.Add(NotMeasured("Event stream", error.what()));
    }
}
