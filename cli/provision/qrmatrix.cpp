#include "cli/provision/qrmatrix.h"

#include <qrencode.h>

#include <memory>

QrMatrix EncodeQr(const std::string &text)
{
    // Case sensitive, modes chosen per segment: upper-case hex and colons go alphanumeric.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    QrMatrix matrix;
    if (!code) return matrix;
    matrix.size = static_cast<size_t>(code->width);
    matrix.dark.resize(matrix.size * matrix.size);
    for (size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}
