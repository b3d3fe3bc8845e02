#pragma once

#include <vector>

// Repeated measurements of one figure: their median, smallest and largest.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread SpreadOf(std::vector<double> samples); // all zero for no samples
