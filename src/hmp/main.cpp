// hmp: lists, tests and extracts Hamper archives for today's systems, with
// the original names, the resource forks kept, a test that decodes every
// fork, and JSON for scripts.
//
// This file is the command line and the output formats; everything else is
// the library's (hmp/facade.h and the modules beside it).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

#include "archive/filefold.h"
#include "foundation/error.h"
#include "hmp/describe.h"
#include "hmp/extract.h"
#include "hmp/facade.h"
#include "hmp/input.h"
#include "hmp/listing.h"
#include "hmp/names.h"
#include "hmp/progress.h"
#include "hmp/tostdout.h"
#include "hmp/verify.h"
#include "platform/console.h"
#include "platform/hostfs.h"
#include "platform/hostread.h"
#include "platform/interrupts.h"
#include "platform/status.h"

using nlohmann::ordered_json;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

// Standard output is gathered into blocks: a listing of a million entries
// is a few hundred writes, not a million.
std::string gOut;
constexpr size_t kOutBlock = 64 * 1024;
void flushOut() {
    if (gOut.empty()) return;
    hostWriteStream(1, gOut);
    gOut.clear();
}
void out(const std::string& text) {
    gOut += text;
    if (gOut.size() >= kOutBlock) flushOut();
}
void err(const std::string& text) {
    flushOut();
    hostWriteStream(2, "hmp: " + text + "\n");
}

// Where the run is, for the one line that running out of memory gets.
std::string gArchive, gEntry;

void onInterrupt() { userAbort = 1; }
bool stopRequested() { return userAbort != 0; }

// The exit status of a run over several archives: an interruption outranks
// a problem, which outranks success.
int worse(int a, int b) {
    if (a == kExitInterrupted || b == kExitInterrupted) return kExitInterrupted;
    return a != kExitOk ? a : b;
}

// An archive as the user named it ("-" for standard input), with any
// BinHex or MacBinary wrapper taken off. The input must outlive the archive.
std::unique_ptr<HmpArchive> openArchive(const std::string& name,
                                        std::unique_ptr<ArchiveInput>& input) {
    gArchive = name == "-" ? "standard input" : name;
    gEntry.clear();
    std::string error;
    input = ArchiveInput::open(name, error);
    if (!input) {
        err(error);
        return nullptr;
    }
    std::unique_ptr<HmpArchive> archive = HmpArchive::open(input->path(), error);
    // The library's messages name the archive themselves, in quotes.
    if (!archive) {
        error = input->inUserTerms(error);
        const std::string& shown = input->shown();
        err(error.find('"' + shown + '"') == std::string::npos ? shown + ": " + error : error);
        return nullptr;
    }
    // Damage found in the catalogue is told first; what could be read is
    // listed, tested or extracted all the same.
    for (const std::string& p : archive->problems()) err(input->shown() + ": " + p);
    return archive;
}

// The exit code of a run that did everything else well: a damaged catalogue
// still fails it.
int outcome(const HmpArchive& archive, bool ok) {
    return ok && archive.problems().empty() ? kExitOk : kExitProblem;
}

// --- JSON, written as it is made ----------------------------------------------

// The names from the archive are UTF-8 already, but the archive's path is the
// user's and may be in any encoding: what is not UTF-8 becomes U+FFFD rather
// than stopping the output.
std::string jsonText(const ordered_json& value, int indent) {
    std::string text = value.dump(2, ' ', false, ordered_json::error_handler_t::replace);
    const std::string pad = "\n" + std::string(static_cast<size_t>(indent), ' ');
    std::string shifted;
    shifted.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            shifted += pad;
        else
            shifted += c;
    }
    return shifted;
}

// One JSON object written field by field, one of its fields an array written
// element by element, so that nothing of it is held but the element at hand.
// With several archives the documents are the elements of an outer array.
class JsonDocument {
public:
    explicit JsonDocument(bool inArray) : indent_(inArray ? 2 : 0) {
        out(std::string(static_cast<size_t>(indent_), ' ') + "{");
    }
    void field(const std::string& key, const ordered_json& value) {
        out(std::string(fields_++ ? "," : "") + "\n" + pad(2) + jsonText(key, 0) + ": " +
            jsonText(value, indent_ + 2));
    }
    void beginArray(const std::string& key) {
        out(std::string(fields_++ ? "," : "") + "\n" + pad(2) + jsonText(key, 0) + ": [");
        elements_ = 0;
    }
    void element(const ordered_json& value) {
        out(std::string(elements_++ ? "," : "") + "\n" + pad(4) + jsonText(value, indent_ + 4));
    }
    void endArray() { out(elements_ ? "\n" + pad(2) + "]" : "]"); }
    void end() { out("\n" + pad(0) + "}"); }

private:
    std::string pad(int more) const {
        return std::string(static_cast<size_t>(indent_ + more), ' ');
    }
    int indent_;
    int fields_ = 0;
    int64_t elements_ = 0;
};

// Runs `one` for every archive named; several get a heading each (text) or
// are the elements of one array (JSON).
template <class Fn>
int forEachArchive(const std::vector<std::string>& archives, bool json, bool headings, Fn&& one) {
    const bool several = archives.size() > 1;
    if (json && several) out("[\n");
    int code = kExitOk;
    for (size_t i = 0; i < archives.size(); ++i) {
        if (code == kExitInterrupted) break;
        if (!json && several && headings) out((i ? "\n" : "") + archives[i] + ":\n");
        if (json && several && i) out(",\n");
        code = worse(code, one(archives[i], json && several));
    }
    if (json && several) out("\n]\n");
    return code;
}

// --- list -------------------------------------------------------------------

ordered_json forkJson(uint32_t length, uint32_t packed, uint8_t methodByte, uint16_t crc) {
    ordered_json j;
    j["length"] = length;
    j["packed"] = packed;
    j["method"] = methodName(methodByte & 0x0F);
    j["methodCode"] = methodByte & 0x0F;
    j["crc"] = crc;
    return j;
}

ordered_json entryJson(const EntryRef& e) {
    const HmpfileHdr& h = e.item->header;
    ordered_json j;
    j["path"] = e.joinedPath();
    j["name"] = macRomanToPrintable(h.fileName);
    j["kind"] = e.folder ? "folder" : "file";
    j["depth"] = e.depth;
    if (!e.folder) {
        j["type"] = fourChars(h.fileType);
        j["creator"] = fourChars(h.fileCreator);
    }
    j["finderFlags"] = h.finderFlags.get();
    j["created"] = macDateIso(h.createDate.get());
    j["modified"] = macDateIso(h.modifyDate.get());
    if (!e.folder) {
        j["encrypted"] = isEncryptedOrOptimised(h);
        j["dataFork"] =
            forkJson(h.dataLength.get(), h.dataPacked.get(), h.dataMethod, h.dataCRC.get());
        j["resourceFork"] =
            forkJson(h.rsrcLength.get(), h.rsrcPacked.get(), h.rsrcMethod, h.rsrcCRC.get());
    }
    return j;
}

int listOne(const std::string& path, bool json, bool inArray, ListLayout layout) {
    std::unique_ptr<ArchiveInput> input;
    std::unique_ptr<HmpArchive> archive = openArchive(path, input);
    if (!archive) {
        // The array of documents stays well formed.
        if (inArray) out("  null");
        return kExitProblem;
    }
    ListingTotals totals;
    // Ctrl-C stops the listing at the next entry; what is listed stays well formed.
    auto each = [&](auto&& show) {
        archive->walk([&](const EntryRef& e, WalkEvent event) {
            if (userAbort) return false;
            if (event == WalkEvent::leaveFolder) return true;
            gEntry = e.joinedPath();
            totals.add(e);
            show(e);
            return true;
        });
        gEntry.clear();
    };
    if (json) {
        JsonDocument doc(inArray);
        doc.field("archive", path);
        doc.field("archiveProblems", archive->problems());
        doc.beginArray("entries");
        each([&](const EntryRef& e) { doc.element(entryJson(e)); });
        doc.endArray();
        ordered_json t;
        t["files"] = totals.files;
        t["folders"] = totals.folders;
        t["expanded"] = totals.expanded;
        t["packed"] = totals.packed;
        doc.field("totals", t);
        doc.end();
        if (!inArray) out("\n");
    } else {
        out(listingHeading(layout));
        each([&](const EntryRef& e) { out(listingLine(e, layout)); });
        if (!userAbort) out(totalsLine(totals));
    }
    if (userAbort) {
        err("interrupted");
        return kExitInterrupted;
    }
    return outcome(*archive, true);
}

// --- test -------------------------------------------------------------------

const char* statusKey(ForkStatus status) {
    switch (status) {
    case ForkStatus::sound:
        return "sound";
    case ForkStatus::crcMismatch:
        return "crc-mismatch";
    case ForkStatus::damaged:
        return "damaged";
    case ForkStatus::unsupported:
        return "unsupported";
    case ForkStatus::encrypted:
        return "encrypted";
    case ForkStatus::failed:
        return "unreadable";
    }
    return "unknown";
}

std::string forkName(forkType fork) { return fork == dataFork ? "data" : "resource"; }

std::string checkLine(const ForkCheck& c) {
    std::string line = c.path + ": " + forkName(c.fork) + " fork (" + methodName(c.method) +
                       "): " + forkStatusText(c.result.status);
    if (c.result.status == ForkStatus::crcMismatch)
        line += " (stored " + hex16(c.result.expected) + ", decoded " + hex16(c.result.crc) + ")";
    if (!c.result.message.empty()) line += " (" + c.result.message + ")";
    return line;
}

ordered_json checkJson(const ForkCheck& c) {
    ordered_json f;
    f["path"] = c.path;
    f["fork"] = forkName(c.fork);
    f["method"] = methodName(c.method);
    f["length"] = c.length;
    f["status"] = statusKey(c.result.status);
    f["storedCrc"] = c.result.expected;
    if (c.result.status == ForkStatus::sound || c.result.status == ForkStatus::crcMismatch)
        f["decodedCrc"] = c.result.crc;
    if (!c.result.message.empty()) f["message"] = c.result.message;
    return f;
}

int testOne(const std::string& path, bool json, bool inArray) {
    std::unique_ptr<ArchiveInput> input;
    std::unique_ptr<HmpArchive> archive = openArchive(path, input);
    if (!archive) {
        if (inArray) out("  null");
        return kExitProblem;
    }
    VerifyReport report;
    std::string error;
    std::unique_ptr<JsonDocument> doc;
    if (json) {
        doc = std::make_unique<JsonDocument>(inArray);
        doc->field("archive", path);
        doc->beginArray("forks");
    }
    auto tell = [&](const ForkCheck& c) {
        gEntry = c.path;
        if (doc)
            doc->element(checkJson(c));
        else if (c.result.status != ForkStatus::sound)
            out(checkLine(c) + "\n");
    };
    const bool ran = verifyArchive(*archive, report, error, tell);
    gEntry.clear();
    const bool sound = ran && report.damaged == 0 && archive->problems().empty();
    if (doc) {
        doc->endArray();
        doc->field("sound", sound && !userAbort);
        doc->field("files", report.files);
        doc->field("forksTested", report.forksTested);
        doc->field("damaged", report.damaged);
        doc->field("archiveProblems", archive->problems());
        doc->end();
        if (!inArray) out("\n");
    }
    if (!ran) {
        err(error);
        return kExitProblem;
    }
    if (userAbort) {
        err("interrupted");
        return kExitInterrupted;
    }
    if (!doc) {
        char text[160];
        if (sound)
            std::snprintf(text, sizeof text, "%d files, %lld forks tested: all sound\n",
                          report.files, static_cast<long long>(report.forksTested));
        else if (report.damaged > 0)
            std::snprintf(text, sizeof text, "%d files, %lld forks tested: %d damaged\n",
                          report.files, static_cast<long long>(report.forksTested), report.damaged);
        else
            std::snprintf(text, sizeof text,
                          "%d files, %lld forks tested: sound, but the archive is damaged\n",
                          report.files, static_cast<long long>(report.forksTested));
        out(text);
    }
    return sound ? kExitOk : kExitProblem;
}

// --- extract ----------------------------------------------------------------

struct ExtractSettings {
    ExtractOptions options;
    bool progress = false;
    bool verbose = false;
    bool json = false;
    bool toStdout = false;
};

const char* outcomeKey(EntryOutcome::Status status) {
    switch (status) {
    case EntryOutcome::Status::written:
        return "written";
    case EntryOutcome::Status::skipped:
        return "skipped";
    case EntryOutcome::Status::damaged:
        return "damaged";
    case EntryOutcome::Status::failed:
        return "failed";
    }
    return "unknown";
}

ordered_json outcomeJson(const EntryOutcome& o) {
    ordered_json j;
    j["path"] = o.path;
    j["kind"] = o.folder ? "folder" : "file";
    j["status"] = outcomeKey(o.status);
    if (o.status == EntryOutcome::Status::damaged) j["kept"] = o.kept;
    if (!o.writtenAs.empty()) j["writtenAs"] = o.writtenAs;
    j["written"] = o.written;
    if (!o.messages.empty()) j["messages"] = o.messages;
    return j;
}

// The progress bar, moved by the decoders' writes within a fork as well as
// by each finished file.
struct Progress {
    ProgressBar bar{[](const std::string& frame) { hostWriteStream(2, frame); },
                    hostTerminalColumns(2)};
    bool drawing = false;
    uint64_t base = 0;   // bytes of the files finished
    uint64_t inFile = 0; // bytes the decoders wrote for the file at hand
    std::string path;
};
Progress* gProgress = nullptr;
void onDecodedBytes(int64_t count) {
    if (!gProgress || !gProgress->drawing) return;
    gProgress->inFile += static_cast<uint64_t>(count);
    gProgress->bar.update(gProgress->base + gProgress->inFile, gProgress->path);
}

int extractOne(const std::string& path, const ExtractSettings& settings,
               const ExtractOptions& options, bool inArray) {
    std::unique_ptr<ArchiveInput> input;
    std::unique_ptr<HmpArchive> archive = openArchive(path, input);
    if (!archive) {
        if (inArray) out("  null");
        return kExitProblem;
    }
    Progress progress;
    gProgress = &progress;
    std::unique_ptr<JsonDocument> doc;
    if (settings.json) {
        doc = std::make_unique<JsonDocument>(inArray);
        doc->field("archive", path);
        if (!settings.toStdout) doc->field("directory", options.dir);
        doc->beginArray("entries");
    }
    // Lines for the terminal are printed above the bar, which is drawn again
    // below them.
    auto above = [&](const std::function<void()>& print) {
        if (progress.drawing)
            progress.bar.above([&] {
                print();
                flushOut();
            });
        else
            print();
    };
    ExtractEvents events;
    events.problem = [&](const std::string& line) { above([&] { err(line); }); };
    if (settings.verbose && !settings.json && !settings.toStdout)
        events.extracted = [&](const std::string& p) { above([&] { out(p + "\n"); }); };
    if (doc) events.entry = [&](const EntryOutcome& o) { doc->element(outcomeJson(o)); };
    events.start = [&](uint64_t total) {
        progress.drawing = progressWanted(settings.progress, hostIsTerminal(2), total);
        if (progress.drawing) progress.bar.start(total);
    };
    events.begins = [&](const std::string& shown) {
        gEntry = shown;
        progress.path = shown;
        progress.inFile = 0;
    };
    events.progress = [&](uint64_t done, const std::string& shown) {
        progress.base = done;
        progress.inFile = 0;
        if (progress.drawing) progress.bar.update(done, shown);
    };
    ExtractReport report;
    std::string error;
    const bool ran = settings.toStdout ? writeDataForks(*archive, options, events, report, error)
                                       : extractArchive(*archive, options, events, report, error);
    gEntry.clear();
    if (progress.drawing) progress.bar.finish();
    gProgress = nullptr;
    if (doc) {
        doc->endArray();
        doc->field("files", report.files);
        if (!settings.toStdout) doc->field("folders", report.folders);
        doc->field("skipped", report.skipped);
        doc->field("failed", report.failed);
        doc->field("unmatched", report.unmatched);
        doc->end();
        if (!inArray) out("\n");
    }
    if (!ran) {
        err(error);
        return kExitProblem;
    }
    for (const std::string& p : report.unmatched) err(p + ": no entry of the archive matches");
    if (userAbort) {
        err("interrupted");
        return kExitInterrupted;
    }
    return outcome(*archive, report.failed == 0 && report.unmatched.empty());
}

// The directory of one of several archives: its name less the extensions of
// archives and wrappers, made unique among those of this run.
std::string archiveFolderName(const std::string& archive, std::vector<std::string>& taken) {
    std::string name = archive == "-" ? "standard input" : archive;
    while (!name.empty() && name.back() == '/') name.pop_back();
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    for (bool cut = true; cut;) {
        cut = false;
        for (const char* ext : {".hmp", ".hqx", ".bin"}) {
            const size_t n = std::strlen(ext);
            if (name.size() > n && strcasecmp(name.c_str() + name.size() - n, ext) == 0) {
                name.erase(name.size() - n);
                cut = true;
            }
        }
    }
    if (name.empty() || name == "." || name == "..") name = "archive";
    std::string unique = name;
    for (int n = 2; std::find(taken.begin(), taken.end(), unique) != taken.end(); ++n)
        unique = name + " (" + std::to_string(n) + ")";
    taken.push_back(unique);
    return unique;
}

int runExtract(const std::vector<std::string>& archives, const ExtractSettings& settings) {
    std::vector<std::string> taken;
    return forEachArchive(
        archives, settings.json, false, [&](const std::string& path, bool inArray) {
            ExtractOptions options = settings.options;
            if (archives.size() > 1 && !settings.toStdout)
                options.dir = settings.options.dir + "/" + archiveFolderName(path, taken);
            return extractOne(path, settings, options, inArray);
        });
}

// Extract's positional words: the first is an archive, and so is each
// following one that is "-" or names a file that begins as an archive or a
// wrapper does, up to the first that does not; the rest are patterns (a file
// extracted before is no archive, so its name stays a pattern).
void splitArchivesAndPatterns(std::vector<std::string>& words, std::vector<std::string>& patterns) {
    size_t archives = words.empty() ? 0 : 1;
    while (archives < words.size() && (words[archives] == "-" || looksLikeArchive(words[archives])))
        ++archives;
    patterns.assign(words.begin() + static_cast<std::ptrdiff_t>(archives), words.end());
    words.resize(archives);
}

int run(int argc, char** argv) {
    CLI::App app{"Lists, tests and extracts Hamper archives of Macintosh files.", "hmp"};
    app.set_version_flag("--version", "hmp 1.1");
    app.require_subcommand(1);
    app.fallthrough(false);

    std::vector<std::string> archives;
    bool json = false;
    bool wide = false;

    CLI::App* list = app.add_subcommand("list", "List every entry with its Macintosh metadata");
    list->add_flag("--json", json, "Write the listing as JSON");
    list->add_flag("-l,--long", wide, "Show every field (both dates, flags, each fork's method)");
    list->add_option("ARCHIVE", archives, "The archives (- for standard input)")->required();

    CLI::App* test = app.add_subcommand("test", "Decode every fork and check its CRC");
    test->add_flag("--json", json, "Write the results as JSON");
    test->add_option("ARCHIVE", archives, "The archives (- for standard input)")->required();

    CLI::App* extract = app.add_subcommand("extract", "Extract files with their original names");
    ExtractSettings settings;
    ExtractOptions& options = settings.options;
    const std::map<std::string, ForkMode> forkModes{{"appledouble", ForkMode::appleDouble},
                                                    {"xattr", ForkMode::xattr},
                                                    {"macbinary", ForkMode::macBinary},
                                                    {"none", ForkMode::none}};
    const std::map<std::string, Overwrite> overwriteModes{
        {"never", Overwrite::never}, {"always", Overwrite::always}, {"newer", Overwrite::newer}};
    std::string forks = "appledouble";
    std::string overwrite = "never";
    extract->add_option("-C,--directory", options.dir, "Extract into DIR (made when missing)")
        ->type_name("DIR");
    extract
        ->add_option("--forks", forks,
                     "Where resource forks and Finder info go: appledouble (._NAME, the default), "
                     "xattr, macbinary (NAME.bin) or none")
        ->check(CLI::IsMember({"appledouble", "xattr", "macbinary", "none"}))
        ->type_name("MODE");
    extract
        ->add_option("--overwrite", overwrite,
                     "Existing files: never (the default), always, or newer (replace older ones)")
        ->check(CLI::IsMember({"never", "always", "newer"}))
        ->type_name("WHEN");
    extract->add_flag("--keep-damaged", options.keepDamaged,
                      "Keep the output of a fork that fails its check");
    extract
        ->add_option("-x,--exclude", options.excludes,
                     "Leave out the entries whose paths match PATTERN (repeatable)")
        ->type_name("PATTERN")
        ->allow_extra_args(false); // one pattern an occurrence: the archives follow
    extract->add_flag("-p,--to-stdout", settings.toStdout,
                      "Write the selected files' data forks to standard output, nothing else");
    extract->add_flag("--text", options.text.enabled,
                      "Convert text files (type TEXT) from Mac Roman to UTF-8 and CR to LF");
    bool crlf = false;
    extract->add_flag("--crlf", crlf, "With --text: CR LF line ends instead of LF");
    extract
        ->add_option("--text-name", options.text.names,
                     "With --text: also convert the files whose paths match PATTERN (repeatable)")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    extract->add_flag("--json", settings.json,
                      "Report what became of every entry as JSON on standard output");
    extract->add_flag("--progress", settings.progress,
                      "Draw a progress bar on standard error when it is a terminal");
    extract->add_flag("-v,--verbose", settings.verbose, "Print the path of every file written");
    extract
        ->add_option("ARCHIVE", archives,
                     "The archives (- for standard input), then shell patterns of the entries to "
                     "extract")
        ->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        err(std::string(e.what()) + " (see hmp --help)");
        return kExitUsage;
    }
    if (std::count(archives.begin(), archives.end(), "-") > 1) {
        err("standard input can be read only once (see hmp --help)");
        return kExitUsage;
    }

    if (list->parsed())
        return forEachArchive(archives, json, true, [&](const std::string& path, bool inArray) {
            return listOne(path, json, inArray, wide ? ListLayout::wide : ListLayout::normal);
        });
    if (test->parsed())
        return forEachArchive(archives, json, true, [&](const std::string& path, bool inArray) {
            return testOne(path, json, inArray);
        });
    if (settings.toStdout && settings.json) {
        err("--to-stdout and --json both want standard output (see hmp --help)");
        return kExitUsage;
    }
    splitArchivesAndPatterns(archives, options.patterns);
    if (crlf || !options.text.names.empty()) options.text.enabled = true;
    options.text.crlf = crlf;
    options.forks = forkModes.at(forks);
    options.overwrite = overwriteModes.at(overwrite);
    return runExtract(archives, settings);
}

} // namespace

int main(int argc, char** argv) {
    // The library's fatal ends come back here as exceptions, with its text
    // collected, so that one damaged fork never ends the run.
    conSetEmbedded(true);
    errTrap = new ErrorTrap("hmp");
    catchInterrupts(onInterrupt);
    decodeStopRequested = stopRequested;
    decodeWritten = onDecodedBytes;
    int code = kExitProblem;
    try {
        code = run(argc, argv);
    } catch (const ProgramExit& e) {
        err(oneLine(conTakeCaptured()));
        code = e.code ? e.code : kExitProblem;
    } catch (const std::bad_alloc&) {
        // Whatever held the memory is released by now.
        err((gArchive.empty() ? "" : gArchive + ": ") + (gEntry.empty() ? "" : gEntry + ": ") +
            "out of memory");
        code = kExitProblem;
    } catch (const std::exception& e) {
        err(e.what());
        code = kExitProblem;
    }
    flushOut();
    // What was printed must have arrived: a full disk or a closed pipe behind
    // standard output is a failure of the run.
    if (int e = hostCloseOutput()) {
        err("standard output: " + hostErrorText(e));
        if (code == kExitOk) code = kExitProblem;
    }
    restoreInterrupts();
    conSetEmbedded(false);
    programExit(code);
}
