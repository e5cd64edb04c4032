// The encoder of each method code (the codes of decompress/methods.h).
#include "encode.h"

#include "decompress/methods.h"

namespace hmpw {

// Dispatches on the method code. A successful case replaces `out` whole, while a refusal sets
// `err` and leaves `out` as it was.
bool encodeFork(int method, const Bytes& in, const EncodeOptions& options, Bytes& out,
                std::string& err) {
    (void)options;
    switch (method) {
    case kMethodStored:
        out = encodeStored(in);
        return true;
    case kMethodRLE:
        out = encodeRLE(in);
        return true;
    case kMethodLZW:
        out = encodeLZW(in, options);
        return true;
    case kMethodHuffman:
        out = encodeHuffman(in);
        return true;
    case kMethodLZAH:
        out = encodeLZAH(in, options);
        return true;
    case kMethodMW:
        out = encodeMW(in, options);
        return true;
    case kMethodVex:
        // Preset 0 passes as well: it names no preset set but asks for the codes to be sent in the
        // stream. The range is checked here because encodeVex returns bytes and has no `err` to
        // fill.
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
