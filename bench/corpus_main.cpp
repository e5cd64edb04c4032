// Writes the benchmark corpus: four files of the same size, one per kind of
// content that users keep in old Macintosh archives (corpus.h).
//
//   corpus OUTDIR [MIB_PER_KIND]     (default 16 MiB each, 64 MiB in all)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "corpus.h"

namespace {

bool write(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: corpus OUTDIR [MIB_PER_KIND]\n");
        return 1;
    }
    const std::string dir = argv[1];
    const long mib = argc == 3 ? std::strtol(argv[2], nullptr, 10) : 16;
    if (mib < 1 || mib > 1024) {
        std::fprintf(stderr, "corpus: MIB_PER_KIND is 1 to 1024\n");
        return 1;
    }
    const size_t size = static_cast<size_t>(mib) << 20;
    for (const CorpusKind& k : corpusKinds()) {
        std::string bytes = makeCorpus(k, size);
        if (!write(dir + "/" + k.file, bytes)) {
            std::fprintf(stderr, "corpus: cannot write %s/%s\n", dir.c_str(), k.file);
            return 1;
        }
    }
    return 0;
}
