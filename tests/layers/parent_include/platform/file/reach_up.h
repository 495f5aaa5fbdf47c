// The OS file layer reaching the record two folders up, in both forms.
// Never built: the parent-include check must refuse lines 4 and 5.
#pragma once
#  include "../../record/zapis.h"
#include <../record/zapis.h>
#include "osfile.h"
