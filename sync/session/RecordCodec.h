#pragma once
// The whole record codec in one include, for the conduits that use all of it:
// record headers and fields, dates, text and the record counters.

#include "PdaDate.h"
#include "PdaRecord.h"
#include "PdaText.h"
#include "SyncCounter.h"
