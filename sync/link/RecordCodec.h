#pragma once
// The whole record codec in one include, for the conduits that use all of it:
// record headers and fields, dates, text and the record counters.

#include "sync/link/PdaDate.h"
#include "sync/link/PdaRecord.h"
#include "sync/link/PdaText.h"
#include "sync/link/SyncCounter.h"
