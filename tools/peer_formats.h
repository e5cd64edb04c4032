// Our own fork streams behind other tools' file headers, so that decoders
// written by others read the very bytes our encoders make: method 2 is the
// code stream of compress's block mode at 14 bits, method 5 that of LHA's
// -lh1- method. Used by the benchmark's peers and by the tests that check
// the encoders against those decoders.
#pragma once

#include "encode.h"

namespace hmpw {

// A compress (.Z) file: the magic 1F 9D, then block mode with 14-bit codes,
// then the method-2 stream.
Bytes asCompressFile(const Bytes& method2Stream);

// An LHA level-0 archive of one -lh1- member named "out" holding the
// method-5 stream of `raw` (whose length and CRC the header records).
Bytes asLhaArchive(const Bytes& method5Stream, const Bytes& raw);

} // namespace hmpw
