#pragma once

#include <string>
#include <vector>

// A QR code's modules, row by row, without the quiet zone around it: true is dark.
struct QrMatrix {
    size_t size = 0; // modules on a side
    std::vector<bool> dark; // size * size
    bool Dark(size_t row, size_t column) const { return dark[row * size + column]; }
};

// text as the smallest QR code (model 2, error correction level M) that holds it; empty
// (size 0) when it cannot be encoded.
QrMatrix EncodeQr(const std::string &text);
