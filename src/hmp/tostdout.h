// Extraction to standard output: the data forks of the selected files, one
// after the other in catalogue order, and nothing else (no resource forks,
// no Finder information, no names).
//
// Contract: each fork is decoded into a scratch file and checked before any
// of it reaches the output, so a damaged fork adds nothing unless
// keepDamaged is set (then its bytes as decoded). Problems go through the
// events, one line each, as in extractArchive; the report counts the files
// written and failed.
#pragma once

#include "hmp/extract.h"

bool writeDataForks(HmpArchive& archive, const ExtractOptions& options, const ExtractEvents& events,
                    ExtractReport& report, std::string& error);
