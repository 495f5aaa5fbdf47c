// The record core reaching the cursor above it by climbing out of its folder.
// Never built: the parent-include check reads it and must refuse line 8 only.
#include "zapis.h"  // a comment may name ../browser without harm

#include <string>
static const char* const brackets = "[;";  // an unmatched "[" before the line

#include "../browser/cursor/recordcursor.h"
