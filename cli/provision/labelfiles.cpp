/*
 * Checks the label folder before any unit is handled, and writes one unit's label files into it.
 * WriteLabels encodes the label's Tr005Text as a QR matrix once and renders it as both SVG and
 * ZPL, writing each file through ReplaceFile. Its failures come back as text rather than thrown.
 */
#include "cli/provision/labelfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/configfile.h"
#include "cli/errors.h"
#include "cli/provision/labelsvg.h"
#include "cli/provision/labelzpl.h"
#include "cli/provision/qrmatrix.h"

void CheckLabelFolder(const std::string &folder)
{
    struct stat status{};
    // A failed stat reports errno's text, for example for a folder that does not exist.
    if (::stat(folder.c_str(), &status) != 0) throw UsageError("--labels " + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(status.st_mode)) throw UsageError("--labels " + folder + ": not a folder");
    // Write permission is needed to create the files, and search permission to reach them.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw UsageError("--labels " + folder + ": " + std::strerror(errno));
}

std::string WriteLabels(const std::string &folder, const UnitLabel &label)
{
    const QrMatrix code = EncodeQr(Tr005Text(label));
    // A matrix of size 0 means the text did not fit into a QR code.
    if (code.size == 0) return "label not written: " + Tr005Text(label) + " does not fit a QR code";
    // Printers and their spoolers read labels as another user: not secret, so readable by all.
    constexpr mode_t kReadable = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;
    // Files are named by DevEUI, so labelling the same unit again replaces its earlier files.
    const std::filesystem::path stem = std::filesystem::path(folder) / label.devEui;
    try {
        ReplaceFile(stem.string() + ".svg", LabelSvg(label, code), kReadable);
        ReplaceFile(stem.string() + ".zpl", LabelZpl(label, code), kReadable);
    } catch (const CommandFailed &error) {
        return std::string("label not written: ") + error.what();
    }
    return {};
}
