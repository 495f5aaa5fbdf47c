// The check command's outputs: the findings of a check of a record's address
// lines in the running game (checkedgame.h) or in a module's file
// (imagecheck.h) as text, as JSON, and the summary for standard error.
#pragma once

#include "addresscheck.h"
#include "imagecheck.h"

#include <iosfwd>
#include <string>

namespace zrv::tool {

// One line per checked line, as lineText gives it.
void writeCheckText(const CheckReport &report, std::ostream &out);
// A JSON list of one object per checked line.
void writeCheckJson(const CheckReport &report, std::ostream &out);
// How many lines were read and how many left out, for standard error.
std::string checkSummary(const CheckReport &report);

// The same for a check against a module's file; JSON objects with "line",
// "text", "pattern_at", "leads_to", "in_image" and "error".
void writeImageCheckText(const ImageCheckReport &report, std::ostream &out);
void writeImageCheckJson(const ImageCheckReport &report, std::ostream &out);
std::string imageCheckSummary(const ImageCheckReport &report);

} // namespace zrv::tool
