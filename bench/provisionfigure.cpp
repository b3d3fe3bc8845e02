// Provisioning with `lora-modem provision --once`, configure and verify, without and with a
// 16 KiB firmware image first: four emulated modems on paced lines at once against one alone.
// The ports are served side by side, so four should take about as long as one; the ratio is
// the cost of sharing the process and the machine. Every run starts from new modems, a new
// identity list and a new report.
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/childprocess.h"
#include "bench/figures.h"
#include "bench/heximage.h"
#include "bench/pacedmodem.h"
#include "bench/provisionsite.h"
#include "bench/realtime.h"
#include "tests/fixtures/hexrecords.h"
#include "tests/fixtures/tempfolder.h"

namespace {

constexpr size_t kStationPorts = 4;
constexpr double kGoalRatio = 1.15;

// Seconds for one station provisioning ports modems at once, with the firmware file first when
// one is named; std::runtime_error when it fails.
double Provision(size_t ports, const std::string &firmware)
{
    const TempFolder folder;
    std::vector<std::unique_ptr<PacedModem>> modems;
    std::vector<std::string> command = {ProgramBesideThis("lora-modem"), "provision", "--config",
                                        folder.Write("site.toml", kProvisionSite), "--ids", folder.Write("units.csv", ProvisionUnits(ports)),
                                        "--report", folder.Path("report.csv"), "--once"};
    if (!firmware.empty()) command.insert(command.end(), {"--firmware", firmware});
    for (size_t i = 0; i < ports; ++i) {
        modems.push_back(std::make_unique<PacedModem>());
        command.insert(command.end(), {"--port", modems.back()->line.HostPath()});
    }
    const ChildRun run = RunChild(command, {{"XDG_CONFIG_HOME=" + folder.Path("config")}});
    if (run.status != 0)
        throw std::runtime_error((ports == 1 ? "one modem alone: " : std::to_string(ports) + " at once: ") +
                                 run.OutputOnOneLine());
    return run.Ms() / 1000;
}

struct Variant {
    std::string what;  // "configure + verify"
    size_t imageBytes; // 0: no firmware
    int runs;
};

const Variant kVariants[] = {
    {"configure + verify", 0, 3},
    {"16 KiB firmware + configure + verify", 16 * 1024, 2},
};

void MeasureVariant(const Variant &variant, ResultTable &table)
{
    const TempFolder folder;
    const std::string firmware =
        variant.imageBytes == 0
            ? std::string()
            : folder.Write("image.hex", HexFileContent(MakeHexImage(kLoadAddress, variant.imageBytes, kImageSeed).lines));
    std::vector<double> alone, together;
    std::vector<std::string> failures;
    std::cout << "Provisioning, " << variant.what << ", " << variant.runs << " runs each:\n";
    for (int r = 0; r < variant.runs; ++r) {
        // A failed run is counted and described, not repeated; its pair is left out.
        try {
            const double one = Provision(1, firmware);
            const double four = Provision(kStationPorts, firmware);
            alone.push_back(one);
            together.push_back(four);
        } catch (const std::runtime_error &failure) {
            failures.push_back(failure.what());
            std::cout << "  run " << r + 1 << " FAILED: " << failures.back() << "\n";
            continue;
        }
        std::cout << "  run " << r + 1 << ": one modem " << Fixed(alone.back(), 2) << " s, " << kStationPorts
                  << " at once " << Fixed(together.back(), 2) << " s\n";
    }
    table.Add(FailureRow("… provisioning runs failed, " + variant.what, size_t(variant.runs), failures));
    if (alone.empty()) throw std::runtime_error(variant.what + ": every run failed");
    const Spread one = SpreadOf(alone), four = SpreadOf(together);
    table.Add({"Provisioning, 4 modems at once (" + variant.what + ")", WithSpread(four, 2, "s"),
               "one modem alone " + Fixed(one.median, 2) + " s", Ratio(four.median, one.median),
               "ratio ≤ " + Fixed(kGoalRatio, 2), Met(four.median <= kGoalRatio * one.median)});
    std::vector<double> perHour;
    for (double seconds : together) perHour.push_back(double(kStationPorts) * 3600 / seconds);
    table.Add({"… units per hour, one station with 4 adapters (no time to swap modems)",
               WithSpread(SpreadOf(perHour), 0, "units/h"), "—", "—", "—", "—"});
}

} // namespace

void ProvisionFigure(ResultTable &table)
{
    const RealTimeScope priority; // for the lines' and the emulators' threads, not the child
    if (!priority.Active()) std::cout << "provisioning figure without real-time priority: expect noise\n";
    for (const Variant &variant : kVariants) {
        try {
            MeasureVariant(variant, table);
        } catch (const std::exception &error) {
            table.Add(NotMeasured("Provisioning, " + variant.what, error.what()));
        }
    }
}
