#pragma once

#include <string>
#include <vector>

// The candidate a mistyped word most likely meant: the nearest by edits, when no farther than
// two (beyond that it is no typo); empty when none is that near.
std::string NearestWord(const std::string &word, const std::vector<std::string> &candidates);
