#include "decompress/hmpnone.h"

HmpNoCompression::~HmpNoCompression() { flush(); }

void HmpNoCompression::decompress() {
    for (int16_t c = readByte(); c != -1; c = readByte()) writeByte(c);
}
