// The method codes: one row for each value of a fork's method nibble.
//
// A row names the method (the names the second front end prints), says how
// the DOS program words its refusal of a code it cannot extract, and makes
// the decoder for the codes that have one. Everything that asks whether a
// code is supported, or what it is called, asks here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "decompress/hmpdec.h"

// The method codes with a decoder (and an encoder in tools/).
enum MethodCode : uint8_t {
    kMethodStored = 0,
    kMethodRLE = 1,
    kMethodLZW = 2,
    kMethodHuffman = 3,
    kMethodLZAH = 5,
    kMethodMW = 8,
    kMethodVex = 13,
};

using DecoderFactory = std::unique_ptr<HmpDecompress> (*)(File* archive, ExtFile* output,
                                                          int64_t compLength, int64_t expLength);

struct MethodInfo {
    const char* name;    // null for a code no writer is known to use
    const char* refusal; // the DOS program's words for an unsupported code; null if supported
    DecoderFactory make; // null for a code without a decoder
    // One decoder object serves all of an archive's forks of this method
    // (its window carries over); the archive keeps it.
    bool keptByArchive;
};

// The row of a method nibble (the byte's high nibble is ignored).
const MethodInfo& methodInfo(uint8_t code);

inline bool methodSupported(uint8_t code) { return methodInfo(code).make != nullptr; }
// The method's name, or "method-N" for a code without one.
std::string methodName(uint8_t code);
