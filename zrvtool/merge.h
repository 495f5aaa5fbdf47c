// Merging two data files without losing a record: all of the first in order,
// then each record of the second whose content is not there yet. Records that
// share a game name but differ are all kept, and reported as conflicts. The
// records are written as they are read; what is held is an index of the
// merged records' names and contents, by hash, and each hit is checked
// against the record itself, read again from its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrv {
class NewFile;
}

namespace zrv::tool {

class RecordStream;

struct MergeSource {
    int input;             // 0: the first file, 1: the second
    std::uint64_t record;  // its number there, from 1
};

struct MergeConflict {
    std::u16string name;    // the later record's name without its blanks
    std::uint64_t earlier;  // record numbers in the merged file, from 1
    std::uint64_t later;
    MergeSource earlierSource;
    MergeSource laterSource;
};

struct MergeSummary {
    std::uint64_t total = 0;      // records written, whole ones only: a partial last record is filled out with blanks
    std::uint64_t fromSecond = 0;
    std::uint64_t alreadyThere = 0; // records of the second left out as duplicates
    std::vector<MergeConflict> conflicts;
};

// Names are compared as nameKey (matching.h) has them.
MergeSummary merge(RecordStream &first, RecordStream &second, NewFile &out);

} // namespace zrv::tool
