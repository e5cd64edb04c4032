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
    case 2:
        out = encodeLZW(in, options);
        return true;
    case 3:
        out = encodeHuffman(in);
        return true;
    case 5:
        out = encodeLZAH(in, options);
        return true;
    case 8:
        out = encodeMW(in, options);
        return true;
    case 13:
        if (options.preset < 0 || options.preset > 5) {
            err = "method 13 has the presets 1 to 5 only";
            return false;
        }
        out = encodeVex(in, options);
        return true;
    default:
        break;
    }
    err = "method " + std::to_string(method) + " cannot be encoded by this writer";
    return false;
}

} // namespace hmpw
