#include "cli/provision/labelzpl.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr size_t kMargin = 40;        // dots
constexpr size_t kMagnification = 5;  // dots per module: 0.6 mm at 203 dpi
constexpr size_t kQuietZone = 4;      // modules
constexpr size_t kFontHeight = 28;    // dots
constexpr size_t kLineHeight = 36;
constexpr size_t kCharWidth = 18;     // at most, for the label's width

// Field text as ^FH takes it: the command prefixes, the escape itself and control bytes as
// "_" and two hex digits, so that no text can end the field or start a command.
std::string FieldText(const std::string &text)
{
    std::string escaped;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '^' || c == '~' || c == '_' || byte < 0x20 || byte == 0x7F) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", byte);
            escaped += hex;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

std::string LabelZpl(const UnitLabel &label, const QrMatrix &code)
{
    const std::vector<std::string> lines = LabelLines(label);
    const size_t codeSide = (code.size + 2 * kQuietZone) * kMagnification;
    size_t longest = 0;
    for (const std::string &line : lines) longest = std::max(longest, line.size());
    const size_t width = std::max(codeSide, longest * kCharWidth) + 2 * kMargin;
    const size_t textTop = kMargin + codeSide;
    const size_t length = textTop + lines.size() * kLineHeight + kMargin;

    // ^CI28: field text in UTF-8; the code's own data is plain ASCII.
    std::string zpl = "^XA\n^CI28\n^PW" + std::to_string(width) + "\n^LL" + std::to_string(length) + "\n";
    zpl += "^FO" + std::to_string(kMargin + kQuietZone * kMagnification) + "," +
           std::to_string(kMargin + kQuietZone * kMagnification) + "^BQN,2," + std::to_string(kMagnification) +
           "^FDMA," + Tr005Text(label) + "^FS\n";
    for (size_t i = 0; i < lines.size(); ++i)
        zpl += "^FO" + std::to_string(kMargin) + "," + std::to_string(textTop + i * kLineHeight) + "^A0N," +
               std::to_string(kFontHeight) + "," + std::to_string(kFontHeight) + "^FH^FD" + FieldText(lines[i]) + "^FS\n";
    zpl += "^XZ\n";
    return zpl;
}
