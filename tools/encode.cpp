// The encoder of each method code. Method owners add their case here.
#include "encode.h"

namespace hmpw {

bool encodeFork(int method, const Bytes& in, const EncodeOptions& options, Bytes& out,
                std::string& err) {
    (void)options;
    switch (method) {
    case 0:
        out = encodeStored(in);
        return true;
    case 1:
        out = encodeRLE(in);
        return true;
    case 5:
        out = encodeLZAH(in, options);
        return true;
    default:
        break;
    }
    err = "method " + std::to_string(method) + " cannot be encoded by this writer";
    return false;
}

} // namespace hmpw
