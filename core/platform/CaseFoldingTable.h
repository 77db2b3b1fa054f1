#pragma once

#include <cstddef>
#include <cstdint>

namespace Talmo
{

/** Unicode's default full case folding as data (tools/make-case-folding-table writes CaseFoldingTable.cpp). A letter
    found in neither list folds to itself. Both lists are sorted by their first code point. */

/** The letters first, first + step, ... last each fold to themselves + distance. */
struct CaseFoldingRun
{
    uint32_t first;
    uint32_t last;
    int32_t distance;
    uint32_t step;
};

/** A letter that folds into two or three ("ß" into "ss"); unused places are 0. */
struct LongCaseFolding
{
    uint32_t letter;
    uint32_t folded[3];
};

extern const CaseFoldingRun caseFoldingRuns[];
extern const size_t numCaseFoldingRuns;
extern const LongCaseFolding longCaseFoldings[];
extern const size_t numLongCaseFoldings;

} // namespace Talmo
