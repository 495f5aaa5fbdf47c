// Merging two notebooks without losing a record: all of the first in order,
// then each record of the second whose content is not there yet. Records that
// share a game name but differ are all kept, and reported as conflicts.
#pragma once

#include "notebook.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zrv::tool {

struct MergeSource {
    int input;          // 0: the first notebook, 1: the second
    std::size_t record; // its number there, from 1
};

struct MergeConflict {
    std::u16string name;  // the later record's name without its filling blanks
    std::size_t earlier;  // record numbers in the merged notebook, from 1
    std::size_t later;
};

struct MergeResult {
    Notebook merged; // whole records only: a partial last record is filled out with blanks
    std::vector<MergeSource> sources; // one per merged record
    std::vector<MergeConflict> conflicts;
    std::size_t alreadyThere = 0; // records of the second left out as duplicates
};

// Names are compared without any blanks and regardless of case.
MergeResult merge(const Notebook &first, const Notebook &second);

} // namespace zrv::tool
