// hmp: lists, tests and extracts Hamper archives for today's systems, with
// the original names, the resource forks kept, a test that decodes every
// fork, and JSON for scripts.
//
// This file is the command line and the output formats; everything else is
// the library's (hmp/facade.h and the modules beside it).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/filefold.h"
#include "driver/error.h"
#include "hmp/describe.h"
#include "hmp/extract.h"
#include "hmp/facade.h"
#include "hmp/input.h"
#include "hmp/names.h"
#include "hmp/progress.h"
#include "hmp/verify.h"
#include "platform/console.h"
#include "platform/hostfs.h"
#include "platform/interrupts.h"
#include "platform/status.h"

using nlohmann::ordered_json;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

void out(const std::string& text) { hostWriteStream(1, text); }
void err(const std::string& text) { hostWriteStream(2, "hmp: " + text + "\n"); }

void onInterrupt() { userAbort = 1; }
bool stopRequested() { return userAbort != 0; }

// An archive as the user named it ("-" for standard input), with any
// BinHex or MacBinary wrapper taken off. The input must outlive the archive.
std::unique_ptr<HmpArchive> openArchive(const std::string& name, std::unique_ptr<ArchiveInput>& input) {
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

// The names from the archive are UTF-8 already, but the archive's path is the
// user's and may be in any encoding: what is not UTF-8 becomes U+FFFD rather
// than stopping the output.
std::string jsonText(const ordered_json& doc) {
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

std::string fourChars(const uint8_t* code) {
    return macRomanToPrintable(std::string_view(reinterpret_cast<const char*>(code), 4));
}

std::string hex16(unsigned v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", v & 0xFFFF);
    return text;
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
        j["dataFork"] = forkJson(h.dataLength.get(), h.dataPacked.get(), h.dataMethod, h.dataCRC.get());
        j["resourceFork"] =
            forkJson(h.rsrcLength.get(), h.rsrcPacked.get(), h.rsrcMethod, h.rsrcCRC.get());
    }
    return j;
}

std::string entryLine(const EntryRef& e) {
    const HmpfileHdr& h = e.item->header;
    char text[256];
    if (e.folder) {
        // Blank where a file shows its two forks (two times 32 columns).
        std::snprintf(text, sizeof text, "%-4s %-4s %s %s %s %64s", "-", "-",
                      hex16(h.finderFlags.get()).c_str(), macDateIso(h.createDate.get()).c_str(),
                      macDateIso(h.modifyDate.get()).c_str(), "");
        return text + std::string("  ") + e.joinedPath() + "/\n";
    }
    auto fork = [](uint32_t length, uint32_t packed, uint8_t method) {
        char f[64];
        std::snprintf(f, sizeof f, "%9u %9u %-12s", length, packed, methodName(method & 0x0F).c_str());
        return std::string(f);
    };
    std::string type = fourChars(h.fileType), creator = fourChars(h.fileCreator);
    std::snprintf(text, sizeof text, "%s %s %s %s %s", type.c_str(), creator.c_str(),
                  hex16(h.finderFlags.get()).c_str(), macDateIso(h.createDate.get()).c_str(),
                  macDateIso(h.modifyDate.get()).c_str());
    return text + std::string(" ") + fork(h.dataLength.get(), h.dataPacked.get(), h.dataMethod) +
           fork(h.rsrcLength.get(), h.rsrcPacked.get(), h.rsrcMethod) +
           (isEncryptedOrOptimised(h) ? "E " : "  ") + e.joinedPath() + "\n";
}

int runList(const std::string& path, bool json) {
    std::unique_ptr<ArchiveInput> input;
    std::unique_ptr<HmpArchive> archive = openArchive(path, input);
    if (!archive) return kExitProblem;
    if (json) {
        ordered_json doc;
        doc["archive"] = path;
        doc["archiveProblems"] = archive->problems();
        doc["entries"] = ordered_json::array();
        archive->walk([&](const EntryRef& e, WalkEvent event) {
            if (event != WalkEvent::leaveFolder) doc["entries"].push_back(entryJson(e));
            return true;
        });
        out(jsonText(doc));
        return outcome(*archive, true);
    }
    out("Type Crea Flags  Created             Modified                 Data    Packed Method      "
        "     Rsrc    Packed Method        Path\n");
    archive->walk([&](const EntryRef& e, WalkEvent event) {
        if (event != WalkEvent::leaveFolder) out(entryLine(e));
        return true;
    });
    return outcome(*archive, true);
}

// --- test -------------------------------------------------------------------

const char* statusKey(ForkStatus status) {
    switch (status) {
    case ForkStatus::sound: return "sound";
    case ForkStatus::crcMismatch: return "crc-mismatch";
    case ForkStatus::damaged: return "damaged";
    case ForkStatus::unsupported: return "unsupported";
    case ForkStatus::encrypted: return "encrypted";
    case ForkStatus::failed: return "unreadable";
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

int runTest(const std::string& path, bool json) {
    std::unique_ptr<ArchiveInput> input;
    std::unique_ptr<HmpArchive> archive = openArchive(path, input);
    if (!archive) return kExitProblem;
    VerifyReport report;
    std::string error;
    auto tell = [&](const ForkCheck& c) {
        if (!json && c.result.status != ForkStatus::sound) out(checkLine(c) + "\n");
    };
    if (!verifyArchive(*archive, report, error, tell)) {
        err(error);
        return kExitProblem;
    }
    if (userAbort) {
        err("interrupted");
        return kExitInterrupted;
    }
    const bool sound = report.damaged == 0 && archive->problems().empty();
    if (json) {
        ordered_json doc;
        doc["archive"] = path;
        doc["sound"] = sound;
        doc["files"] = report.files;
        doc["forksTested"] = report.forks.size();
        doc["damaged"] = report.damaged;
        doc["archiveProblems"] = archive->problems();
        doc["forks"] = ordered_json::array();
        for (const ForkCheck& c : report.forks) {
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
            doc["forks"].push_back(f);
        }
        out(jsonText(doc));
    } else {
        char text[160];
        if (sound)
            std::snprintf(text, sizeof text, "%d files, %zu forks tested: all sound\n", report.files,
                          report.forks.size());
        else if (report.damaged > 0)
            std::snprintf(text, sizeof text, "%d files, %zu forks tested: %d damaged\n", report.files,
                          report.forks.size(), report.damaged);
        else
            std::snprintf(text, sizeof text,
                          "%d files, %zu forks tested: sound, but the archive is damaged\n",
                          report.files, report.forks.size());
        out(text);
    }
    return sound ? kExitOk : kExitProblem;
}

// --- extract ----------------------------------------------------------------

int runExtract(const std::string& path, const ExtractOptions& options, bool progress,
               bool verbose) {
    std::unique_ptr<ArchiveInput> input;
    std::unique_ptr<HmpArchive> archive = openArchive(path, input);
    if (!archive) return kExitProblem;
    ProgressBar bar([](const std::string& frame) { hostWriteStream(2, frame); },
                    hostTerminalColumns(2));
    bool drawing = false;
    ExtractEvents events;
    events.problem = [&](const std::string& line) {
        if (drawing) bar.finish();
        err(line);
    };
    if (verbose) events.extracted = [](const std::string& p) { out(p + "\n"); };
    events.start = [&](uint64_t total) {
        drawing = progressWanted(progress, hostIsTerminal(2), total);
        if (drawing) bar.start(total);
    };
    events.progress = [&](uint64_t done, const std::string& shown) {
        if (drawing) bar.update(done, shown);
    };
    ExtractReport report;
    std::string error;
    const bool ran = extractArchive(*archive, options, events, report, error);
    if (drawing) bar.finish();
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

int run(int argc, char** argv) {
    CLI::App app{"Lists, tests and extracts Hamper archives of Macintosh files.", "hmp"};
    app.set_version_flag("--version", "hmp 1.1");
    app.require_subcommand(1);
    app.fallthrough(false);

    std::string archivePath;
    bool json = false;

    CLI::App* list = app.add_subcommand("list", "List every entry with its Macintosh metadata");
    list->add_flag("--json", json, "Write the listing as JSON");
    list->add_option("ARCHIVE", archivePath, "The archive")->required();

    CLI::App* test = app.add_subcommand("test", "Decode every fork and check its CRC");
    test->add_flag("--json", json, "Write the results as JSON");
    test->add_option("ARCHIVE", archivePath, "The archive")->required();

    CLI::App* extract = app.add_subcommand("extract", "Extract files with their original names");
    ExtractOptions options;
    bool progress = false;
    bool verbose = false;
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
    extract->add_flag("--progress", progress,
                      "Draw a progress bar on standard error when it is a terminal");
    extract->add_flag("-v,--verbose", verbose, "Print the path of every file written");
    extract->add_option("ARCHIVE", archivePath, "The archive")->required();
    extract->add_option("PATTERN", options.patterns,
                        "Extract only the entries whose paths match these shell patterns");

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

    if (list->parsed()) return runList(archivePath, json);
    if (test->parsed()) return runTest(archivePath, json);
    options.forks = forkModes.at(forks);
    options.overwrite = overwriteModes.at(overwrite);
    return runExtract(archivePath, options, progress, verbose);
}

} // namespace

int main(int argc, char** argv) {
    // The library's fatal ends come back here as exceptions, with its text
    // collected, so that one damaged fork never ends the run.
    conSetEmbedded(true);
    errTrap = new ErrorTrap("hmp");
    catchInterrupts(onInterrupt);
    decodeStopRequested = stopRequested;
    int code = kExitProblem;
    try {
        code = run(argc, argv);
    } catch (const ProgramExit& e) {
        err(oneLine(conTakeCaptured()));
        code = e.code ? e.code : kExitProblem;
    } catch (const std::exception& e) {
        err(e.what());
        code = kExitProblem;
    }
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
