#include "decompress/hmpnone.h"

HmpNoCompression::~HmpNoCompression() { flush(); }

void HmpNoCompression::decompress() { copyInput(); }
