// The second front end's reading of the catalogue: the same tree of HmpFile
// and HmpFolder objects the library builds (archive/filefold.h), read so
// that damage costs only what it touches.
//
// Contract:
// - The archive has been found (gHmpHdrOff and gHmpHdr are set) and the
//   library's own catalogue reader has not run (HamperFile::SearchOnly).
// - An entry header whose CRC does not hold is reported and skipped: in a
//   version-1 archive reading goes on at the next header whose CRC holds (at
//   the place the damaged header's lengths give, else the first found by
//   scanning forward); in a version-2 archive at the damaged header's next
//   link when the header there holds, else that folder's chain ends and the
//   links that remain (the enclosing folders') are followed.
// - An archive shorter than its header records, or one whose entries run
//   past the end of its file, is reported as cut short.
// - A link back to a header already read ends that chain, reported.
// - Never ends the program: every problem is one line in `problems`, and
//   what was read stands in the tree.
// Untrusted: every byte of the archive.
#pragma once

#include <string>
#include <vector>

class HamperFile;
class HmpFolder;

// The root of the tree read (a folder without header whose children are the
// top level); the caller owns it.
HmpFolder* readCatalogue(HamperFile& archive, std::vector<std::string>& problems);

// The problem with an archive whose header records more bytes than its file
// holds, or "" when it does not. `fileSize` is the whole file's.
std::string cutShortProblem(int64_t fileSize);
