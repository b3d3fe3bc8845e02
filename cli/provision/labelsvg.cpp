/*
 * Renders a unit's label as SVG: a QR code on a white background, centred across the width, with
 * the label's text lines centred below it. LabelSvg sizes the canvas from the code's side and from
 * the longest text line. ModulesPath draws every dark module into one path made of rectangles.
 */
#include "cli/provision/labelsvg.h"

#include <algorithm>

namespace {

constexpr size_t kModule = 10;     // user units per module
constexpr size_t kQuietZone = 4;   // modules of white around the code, as readers need
constexpr size_t kFontSize = 32;
constexpr size_t kLineHeight = 40;
constexpr size_t kCharWidth = 20;  // a monospace character is 0.6 em wide; a little room added

// Escapes character by character, so text already escaped is never touched twice. Single quotes
// stay as they are because every attribute uses double quotes.
std::string XmlText(const std::string &text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// One rectangle per run of dark modules in a row.
std::string ModulesPath(const QrMatrix &code, size_t offset)
{
    std::string path;
    for (size_t row = 0; row < code.size; ++row) {
        // The loop body advances the column, either by one light module or past a whole run of
        // dark ones.
        for (size_t column = 0; column < code.size;) {
            if (!code.Dark(row, column)) {
                ++column;
                continue;
            }
            size_t end = column;
            while (end < code.size && code.Dark(row, end)) ++end;
            const size_t width = (end - column) * kModule;
            // y starts below the quiet zone at the top.
            path += "M" + std::to_string(offset + column * kModule) + " " + std::to_string(kQuietZone * kModule + row * kModule) +
                    "h" + std::to_string(width) + "v" + std::to_string(kModule) + "h-" + std::to_string(width) + "z";
            column = end;
        }
    }
    return path;
}

} // namespace

std::string LabelSvg(const UnitLabel &label, const QrMatrix &code)
{
    const std::vector<std::string> lines = LabelLines(label);
    // The code plus its quiet zone. A 21-module code gives (21+8)*10 = 290.
    const size_t codeSide = (code.size + 2 * kQuietZone) * kModule;
    size_t longest = 0;
    for (const std::string &line : lines) longest = std::max(longest, line.size());
    // The canvas widens for long text. With a 20-character line the width is 20*20+80 = 480, which
    // is more than 290.
    const size_t width = std::max(codeSide, longest * kCharWidth + 2 * kQuietZone * kModule);
    // Below the code come one 40-unit line per text line and a 40-unit bottom margin.
    const size_t height = codeSide + lines.size() * kLineHeight + kQuietZone * kModule;
    const std::string w = std::to_string(width), h = std::to_string(height);

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                      "\" viewBox=\"0 0 " + w + " " + h + "\">\n"
                      "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n"
                      "<path fill=\"#000000\" shape-rendering=\"crispEdges\" d=\"" +
                      ModulesPath(code, (width - codeSide) / 2 + kQuietZone * kModule) + "\"/>\n"
                      "<g font-family=\"monospace\" font-size=\"" + std::to_string(kFontSize) +
                      "\" text-anchor=\"middle\" fill=\"#000000\">\n";
    for (size_t i = 0; i < lines.size(); ++i)
        svg += "<text x=\"" + std::to_string(width / 2) + "\" y=\"" + std::to_string(codeSide + (i + 1) * kLineHeight - 8) +
               "\">" + XmlText(lines[i]) + "</text>\n";
    svg += "</g>\n</svg>\n";
    return svg;
}
