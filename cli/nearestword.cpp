/*
 * Finds the candidate nearest to a word by edit distance, within two edits.
 */
#include "cli/nearestword.h"

#include <algorithm>
#include <numeric>

namespace {

// Levenshtein distance kept in one row: row[j] is the cost of a's first i letters against b's
// first j, and diagonal keeps the previous row's row[j-1]. For example, "prot" against "port"
// gives 2.
size_t Distance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

std::string NearestWord(const std::string &word, const std::vector<std::string> &candidates)
{
    std::string nearest;
    // Only distances below 3 win, and the strict < keeps the first of equally near candidates;
    // with none within two edits the result stays empty.
    size_t best = 3;
    for (const std::string &candidate : candidates) {
        const size_t distance = Distance(word, candidate);
        if (distance < best) best = distance, nearest = candidate;
    }
    return nearest;
}
