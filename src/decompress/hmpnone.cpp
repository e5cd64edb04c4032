/*
 * Decodes by a single copyInput call, keeping no state between calls.
 */
#include "decompress/hmpnone.h"

HmpNoCompression::~HmpNoCompression() = default;

void HmpNoCompression::decompress() { copyInput(); }
