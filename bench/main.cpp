// Runs the figures named on the command line (all of them by default), printing how each
// model is made up as it goes, and then the table of figures.
#include <cstring>
#include <iostream>

#include "bench/figures.h"

namespace {

void RemoteFigures(ResultTable &table)
{
    RemoteLinkFigures(table);
    RemoteDownloadFigure(table);
}

void ProvisionFigures(ResultTable &table)
{
    ProvisionFigure(table);
    ProvisionKillFigure(table);
}

struct Figure {
    const char *name;
    void (*run)(ResultTable &table);
};

const Figure kFigures[] = {
    {"link", LinkFigures},       {"download", DownloadFigure}, {"files", FileFigures},
    {"startup", StartupFigure}, {"stream", StreamFigure},       {"cli", CliFigures},
    {"provision", ProvisionFigures},
    {"remote", RemoteFigures},
};

bool Chosen(const char *name, int argc, char *argv[])
{
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const Figure &figure : kFigures) known = known || std::strcmp(argv[i], figure.name) == 0;
        if (!known) {
            std::cerr << "usage: " << argv[0] << " [link] [download] [files] [startup] [stream] [cli] [provision] [remote]\n";
            return 2;
        }
    }
    ResultTable table;
    for (const Figure &figure : kFigures)
        if (Chosen(figure.name, argc, argv)) figure.run(table);
    std::cout << "\n";
    table.Print(std::cout);
    return 0;
}
