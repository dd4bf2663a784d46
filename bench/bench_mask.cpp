// The mask matcher against glibc fnmatch(3), side by side on the same path/mask pairs, plus the
// worst cases that would make a backtracking matcher explode. Prints the cost of one test in ns and
// the ratio to fnmatch at the end.

#include "core/rules/mask.h"

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <fnmatch.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Walks one fixed grid of paths and masks, 100,000 by 50, so one iteration of a path benchmark is
// 5,000,000 tests, whichever matcher runs. Paths come from a seeded generator, built once and
// shared. Each path benchmark hands its match count to addCounters, which stores the cost under
// "time/test"; the reporter picks that counter out of the runs, and main prints the ratios once
// all of them are done. The worst cases time a single match of one long text and set no such
// counter, so they stay out of the summary.
constexpr int pathCount = 100000;

// Deterministic and varied: several roots, nested folders, upper-case and UTF-8 names, many
// extensions, numbered names like the ones scanners and cameras make.
std::vector<std::string> makePaths()
{
    // clang-format off
    static const char *const roots[] = {
        "/home/user/Downloads/", "/home/user/Documents/", "/home/user/Pictures/", "/home/user/Music/",
        "/media/user/USB STICK/", "/media/user/EOS_DIGITAL/DCIM/100CANON/", "/home/user/Desktop/",
        "/home/user/Downloads/Telegram Desktop/", "/mnt/nas/Archiv/2023/", "/tmp/",
    };
    // The empty entry stands three times among twelve, so about a quarter of the paths lie
    // directly in their root.
    static const char *const folders[] = {
        "", "", "", "old/", "Rechnungen/", "Fotos/Urlaub 2019/", "projects/varno/build/", "Überweisungen/",
        "Фото/", "写真/", "work/Q3/", "Backup/",
    };
    static const char *const stems[] = {
        "report", "Report", "invoice", "IMG_", "DSC", "scan", "résumé", "Lebenslauf", "holiday", "setup",
        "track", "Müller-Angebot", "отчёт", "資料", "notes", "README", "data", "screenshot", "Kontoauszug",
        "meeting minutes",
    };
    static const char *const extensions[] = {
        ".pdf", ".PDF", ".jpg", ".JPG", ".jpeg", ".png", ".PNG", ".gif", ".docx", ".doc", ".odt", ".txt",
        ".xlsx", ".csv", ".zip", ".tar.gz", ".deb", ".iso", ".mp3", ".flac", ".mkv", ".mp4", ".exe", ".svg",
        ".cpp", ".h", ".json", ".html", ".pdf.part", ".crdownload",
    };
    // clang-format on
    auto pick = [state = std::uint64_t(0x9E3779B97F4A7C15)](std::size_t n) mutable {
        // A xorshift step: the state must never be zero, or it would stay zero and every pick
        // would give entry 0. The seed is fixed and each pick depends on all before it, so one
        // pick added or removed changes the paths that follow, and the match counts with them.
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::size_t(state % n);
    };
    std::vector<std::string> paths;
    paths.reserve(pathCount);
    for (int i = 0; i < pathCount; ++i) {
        std::string path = roots[pick(std::size(roots))];
        path += folders[pick(std::size(folders))];
        path += stems[pick(std::size(stems))];
        switch (pick(4)) {
        case 0:
            break;
        case 1:
            path += std::to_string(pick(100));
            break;
        case 2:
            path += (pick(2) ? "_" : " (") + std::to_string(1000 + pick(9000)) + (pick(2) ? "" : ")");
            break;
        default:
            // Years 2000 to 2024 and months 10 to 12, so "*-20[12]?-1[0-2].*" has both hits and
            // misses: "-2017-11.pdf" matches, "-2005-11.pdf" does not.
            path += '-' + std::to_string(2000 + pick(25)) + '-' + std::to_string(10 + pick(3));
            break;
        }
        path += extensions[pick(std::size(extensions))];
        paths.push_back(std::move(path));
    }
    return paths;
}

// clang-format off
const std::vector<std::string> masks = {
    "*.pdf", "*.PDF", "*.jpg", "*.jpeg", "*.png", "*.gif", "*.doc", "*.docx", "*.odt", "*.txt", "*.xlsx", "*.csv",
    "*.zip", "*.tar.gz", "*.deb", "*.iso", "*.mp3", "*.flac", "*.mkv", "*.mp4", "*.exe", "*.svg", "*.cpp", "*.h",
    "*.[ch]", "*.[jp][pn]g", "*/Downloads/*.[jp][pn]g", "*/Downloads/*.pdf", "*/Downloads/*", "*report??.doc*",
    "*report*.pdf", "*invoice*", "*/IMG_*.jpg", "*/DSC?????.JPG", "*/scan[0-9]*.pdf", "*résumé*", "*Müller*",
    "*/Фото/*", "/media/*", "/media/user/EOS_DIGITAL/*", "/home/user/Music/*.[mf][pl][3a]*", "*.part",
    "*.crdownload", "*Kontoauszug*.pdf", "*/[!.]*.json", "*screenshot*.png", "*-20[12]?-1[0-2].*", "*/tmp/*",
    "*/old/*.txt", "*/Rechnungen/*.pdf",
};
// clang-format on

const std::vector<std::string> &paths()
{
    static const std::vector<std::string> all = makePaths();
    return all;
}

void addCounters(benchmark::State &state, std::int64_t matches)
{
    // The tests of one iteration, not of the whole run: the library multiplies by the iterations
    // itself. A pass of 155 ms over 5,000,000 tests comes out as 31 ns.
    const double tests = double(paths().size() * masks.size());
    // An inverted rate: seconds per test, printed with its SI prefix (e.g. "31.2ns").
    state.counters["time/test"] =
        benchmark::Counter(tests, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The count of one pass, so that a difference in results between the matchers shows beside
    // their times.
    state.counters["matches"] = double(matches);
}

// The locale is set for the whole process and fnmatch reads it on each call, so it goes back to
// "C" before the next benchmark runs. When it cannot be set, the run ends as an error without
// counters and the summary leaves it out.
void fnmatchIn(benchmark::State &state, const char *locale)
{
    if (!std::setlocale(LC_ALL, locale)) {
        state.SkipWithError("locale not available");
        return;
    }
    std::int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string &path : paths()) {
            // Without FNM_PATHNAME a star also crosses '/', which "*.pdf" needs to match a full
            // path.
            for (const std::string &mask : masks)
                matches += fnmatch(mask.c_str(), path.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
        }
        benchmark::DoNotOptimize(matches);
    }
    std::setlocale(LC_ALL, "C");
    addCounters(state, matches);
}

// A program's realistic locale: a UTF-8 one, where glibc converts to wide characters first.
void BM_fnmatch_C_UTF8(benchmark::State &state)
{
    fnmatchIn(state, "C.UTF-8");
}

// The byte-wise fast path of glibc, for a harder comparison.
void BM_fnmatch_C(benchmark::State &state)
{
    fnmatchIn(state, "C");
}

void BM_TextMatchesMask(benchmark::State &state)
{
    std::int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string &path : paths()) {
            for (const std::string &mask : masks)
                matches += TextMatchesMask(QByteArrayView(path), QByteArrayView(mask), false);
        }
        benchmark::DoNotOptimize(matches);
    }
    addCounters(state, matches);
}

void BM_CompiledMask(benchmark::State &state)
{
    std::vector<CompiledMask> compiled;
    // Compiled before the timed loop, so the time per test holds matching alone;
    // BM_TextMatchesMask gets the mask as text on every call.
    for (const std::string &mask : masks)
        compiled.emplace_back(QByteArrayView(mask), false);
    std::int64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const std::string &path : paths()) {
            for (const CompiledMask &mask : compiled)
                matches += mask.matches(QByteArrayView(path));
        }
        benchmark::DoNotOptimize(matches);
    }
    addCounters(state, matches);
}

// Many stars against a long run of the byte they look for: exponential for naive backtracking.
const QByteArray manyStars = "*a*a*a*a*a*a*a*a*a*b";
const QByteArray manyA(4000, 'a');
// Needs manyA defined above it: globals of one file are built in the order they are written.
const QByteArray manyAThenB = manyA + 'b';
// A long segment that almost matches everywhere: the text x mask bound.
const QByteArray nearMiss = "*aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab*c";
// The closing 'c' fits the end of the mask, so the end alone cannot rule the text out; it fails
// because there is no 'b' for the middle segment.
const QByteArray nearMissText = manyA + 'c';

// Mask and text come as pointers stored at registration, so they must point to objects that live
// until the benchmarks have run, as the globals above do.
void BM_WorstCase_TextMatchesMask(benchmark::State &state, const QByteArray *mask, const QByteArray *text)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(TextMatchesMask(QByteArrayView(*text), QByteArrayView(*mask), false));
}

void BM_WorstCase_CompiledMask(benchmark::State &state, const QByteArray *mask, const QByteArray *text)
{
    const CompiledMask compiled(*mask, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(compiled.matches(*text));
}

// Collects the time per test of the path benchmarks to print their ratios to fnmatch at the end. With
// --benchmark_repetitions the median is used.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    SummaryReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
    {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto it = run.counters.find("time/test");
            if (run.error_occurred || it == run.counters.end())
                continue;
            // Single runs of one name overwrite each other; with repetitions the median is
            // reported after them under the same run name and so is the value that stays. Mean and
            // deviation are passed over.
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                m_nsPerTest[run.run_name.str()] = it->second.value * 1e9;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printSummary() const
    {
        if (m_nsPerTest.empty())
            return;
        std::printf("\n%zu paths x %zu masks; ns per test and ratio to fnmatch (lower is faster):\n", paths().size(),
                    masks.size());
        for (const auto &[name, ns] : m_nsPerTest) {
            std::printf("  %-22s %7.1f ns", name.c_str(), ns);
            for (const char *peer : {"BM_fnmatch_C_UTF8", "BM_fnmatch_C"}) {
                const auto it = m_nsPerTest.find(peer);
                // The rfind at position 0 tests for a prefix: fnmatch's own rows get no ratio. A
                // peer that was filtered out or failed just loses its column. 15.6 ns against 31.2
                // ns prints as 0.50 x.
                if (it != m_nsPerTest.end() && name.rfind("BM_fnmatch", 0) != 0)
                    std::printf("   %.2f x %s", ns / it->second, peer + 3);
            }
            std::printf("\n");
        }
    }

private:
    // Keyed by run name, so the summary is in name order, not in the order of the runs.
    std::map<std::string, double> m_nsPerTest;
};

} // namespace

// The summary looks fnmatch up by its function name, so renaming either function means changing
// the peer list in printSummary too.
BENCHMARK(BM_fnmatch_C_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fnmatch_C)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMatchesMask)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompiledMask)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WorstCase_TextMatchesMask, many_stars_fail, &manyStars, &manyA)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstCase_TextMatchesMask, many_stars_match, &manyStars, &manyAThenB)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstCase_TextMatchesMask, near_miss, &nearMiss, &nearMissText)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstCase_CompiledMask, many_stars_fail, &manyStars, &manyA)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstCase_CompiledMask, many_stars_match, &manyStars, &manyAThenB)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WorstCase_CompiledMask, near_miss, &nearMiss, &nearMissText)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken the flags it knows out of argv; whatever is left is unknown and ends
    // the program before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
