// The check command's outputs: the findings of a check of a record's address
// lines in the running game (checkedgame.h) as text, as JSON, and the
// summary for standard error.
#pragma once

#include "addresscheck.h"

#include <iosfwd>
#include <string>

namespace zrv::tool {

// One line per checked line, as lineText gives it.
void writeCheckText(const CheckReport &report, std::ostream &out);
// A JSON list of one object per checked line.
void writeCheckJson(const CheckReport &report, std::ostream &out);
// How many lines were read and how many left out, for standard error.
std::string checkSummary(const CheckReport &report);

} // namespace zrv::tool
