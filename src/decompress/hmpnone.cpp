#include "decompress/hmpnone.h"

HmpNoCompression::~HmpNoCompression() { flush(); }

// Passes on whole input buffers; the result is that of handing each byte
// from readByte to writeByte until readByte reports the end.
void HmpNoCompression::decompress() {
    for (;;) {
        if (inPos == inCount) {
            readInput();
            if (inPos == inCount) return;
        }
        writeBytes(inBuf + inPos, inCount - inPos);
        inPos = inCount;
    }
}
