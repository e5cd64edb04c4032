// The benchmark corpus: four kinds of content that users keep in old
// Macintosh archives, made by deterministic generators so that every run
// (and every machine) measures the same bytes.
//
//   english  English-like prose: a Zipf-distributed vocabulary, sentences and
//            paragraphs ending in CR as Mac text does
//   source   C-like source code with CR line ends
//   records  structured binary: fixed-size big-endian records whose fields
//            drift slowly, with runs of zero padding, as in a database file
//   random   incompressible bytes
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CorpusKind {
    const char* name;
    const char* file;                            // the file name bench/run gives it
    void (*make)(std::string& out, size_t size); // appends at least size bytes
};

const std::vector<CorpusKind>& corpusKinds();

// Exactly `size` bytes of the kind; the same bytes for the same size.
std::string makeCorpus(const CorpusKind& kind, size_t size);
