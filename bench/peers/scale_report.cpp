#include "bench/peers/scale_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "bench/peers/report_text.h"
#include "bench/peers/scale_methods.h"
#include "dynamics/sphere.h"
#include "octree/flat_octree.h"

namespace {

using bench::Count;
using bench::CpuName;
using bench::Fixed;
using bench::UtcNow;

constexpr const char* SCENES[] = {"sliding", "uniform"};

// Three significant digits, in the unit that keeps the number readable.
std::string Time(double ms) {
    if (ms < 1.0) return Fixed(ms * 1000.0, ms < 0.1 ? 1 : 0) + " µs";
    if (ms < 10.0) return Fixed(ms, 2) + " ms";
    if (ms < 100.0) return Fixed(ms, 1) + " ms";
    return Count(ms) + " ms";
}

const MethodResult* Find(const ScaleWorkload& w, const std::string& name) {
    for (const MethodResult& m : w.methods) {
        if (m.method == name) return &m;
    }
    return nullptr;
}

bool IsOurs(const std::string& name) {
    for (const ScaleMethod& m : ScaleMethods()) {
        if (m.name == name) return m.ours;
    }
    return false;
}

// The fastest peer on the workload.
const MethodResult* BestPeer(const ScaleWorkload& w) {
    const MethodResult* best = nullptr;
    for (const MethodResult& m : w.methods) {
        if (!IsOurs(m.method) && (best == nullptr || m.medianMs < best->medianMs)) best = &m;
    }
    return best;
}

std::vector<const ScaleWorkload*> OfScene(const std::vector<ScaleWorkload>& workloads, const std::string& scene) {
    std::vector<const ScaleWorkload*> of;
    for (const ScaleWorkload& w : workloads) {
        if (w.scene == scene) of.push_back(&w);
    }
    return of;
}

// The method's exponent over the workloads given that it ran on.
double Exponent(const std::vector<const ScaleWorkload*>& of, const std::string& name, std::size_t from,
                std::size_t to) {
    std::vector<double> n, t;
    for (const ScaleWorkload* w : of) {
        const MethodResult* m = Find(*w, name);
        if (m != nullptr && w->spheres >= from && w->spheres <= to) {
            n.push_back(static_cast<double>(w->spheres));
            t.push_back(m->medianMs);
        }
    }
    return GrowthExponent(n, t);
}

std::string Header(const std::string& first) {
    std::string row = "| " + first + " |";
    std::string rule = "|---|";
    for (const ScaleMethod& m : ScaleMethods()) {
        row += " " + m.name + " |";
        rule += "---:|";
    }
    return row + "\n" + rule + "\n";
}

std::string SceneTables(const std::vector<ScaleWorkload>& workloads, const std::string& scene) {
    const std::vector<const ScaleWorkload*> of = OfScene(workloads, scene);
    std::string md = "## " + scene + " scenes: median time per frame\n\n";
    md += Header("spheres (timed frames × rounds)");
    for (const ScaleWorkload* w : of) {
        md += "| " + Count(static_cast<double>(w->spheres)) + " (" + std::to_string(w->frames) + " × " +
              std::to_string(w->rounds) + ") |";
        const MethodResult* best = BestPeer(*w);
        for (const ScaleMethod& m : ScaleMethods()) {
            const MethodResult* r = Find(*w, m.name);
            if (r == nullptr) {
                md += " — |";
            } else {
                const bool bold = r == best || r->method == OVERLAP_MODE;
                md += bold ? " **" + Time(r->medianMs) + "** |" : " " + Time(r->medianMs) + " |";
            }
        }
        md += "\n";
    }
    md += "| growth exponent (least squares over the sizes it ran) |";
    for (const ScaleMethod& m : ScaleMethods()) {
        md += " N^" + Fixed(Exponent(of, m.name, 0, static_cast<std::size_t>(-1)), 2) + " |";
    }
    md += "\n| growth exponent, 10^4 to 10^6 |";
    for (const ScaleMethod& m : ScaleMethods()) {
        std::size_t ran = 0;
        for (const ScaleWorkload* w : of) ran += Find(*w, m.name) != nullptr && w->spheres >= 10000 ? 1 : 0;
        md += ran >= 2 ? " N^" + Fixed(Exponent(of, m.name, 10000, static_cast<std::size_t>(-1)), 2) + " |" : " — |";
    }
    md +=
        "\n\nIn bold: the overlap mode and the fastest peer. The round-to-round spread (fastest and slowest "
        "single-round median) is in the last table.\n\n";

    md += "### " + scene + " scenes: pairs reported per frame (mean) and touching pairs\n\n";
    md += Header("spheres");
    for (const ScaleWorkload* w : of) {
        md += "| " + Count(static_cast<double>(w->spheres)) + " |";
        for (const ScaleMethod& m : ScaleMethods()) {
            const MethodResult* r = Find(*w, m.name);
            md += r == nullptr ? " — |" : " " + Count(r->candidates) + " |";
        }
        md += "\n";
    }
    md += "\nTouching pairs per frame (mean, every method alike):";
    for (const ScaleWorkload* w : of) {
        md += " " + Count(static_cast<double>(w->spheres)) + ": " + Count(Find(*w, w->reference)->touching) + ";";
    }
    md += "\n\n";
    return md;
}

std::string Ratio(double v) { return Fixed(v, v < 0.1 ? 3 : 2); }

const ScaleLevel* BestLevel(const ScaleWorkload& w) {
    const ScaleLevel* best = nullptr;
    for (const ScaleLevel& l : w.levels) {
        if (best == nullptr || l.medianMs < best->medianMs) best = &l;
    }
    return best;
}

// The faster of the two: the peer at its best where a method has two rows.
const MethodResult* Faster(const ScaleWorkload& w, const std::string& a, const std::string& b) {
    const MethodResult* x = Find(w, a);
    const MethodResult* y = Find(w, b);
    if (x == nullptr || (y != nullptr && y->medianMs < x->medianMs)) return y;
    return x;
}

// The level of the sweep that the engine chose for the workload's boxes.
const ScaleLevel* ChosenLevel(const ScaleWorkload& w) {
    for (const ScaleLevel& l : w.levels) {
        if (l.level == w.chosenLevel) return &l;
    }
    return nullptr;
}

// measured is the overlap mode's figure at the rows' level, atChosen at the
// level the engine chose and atBest at its best level of the sweep; the
// target is judged on atChosen, what a user who leaves the level to the
// engine gets.
std::string TargetRow(const std::string& what, const std::string& against, const std::string& measured,
                      const std::string& atChosen, const std::string& atBest, bool met, const std::string& limitText) {
    return "| " + what + " | " + against + " | " + measured + " | " + atChosen + " | " + atBest + " | " + limitText +
           " | " + (met ? "met" : "**missed**") + " |\n";
}

std::string RatioRow(const std::string& what, const MethodResult& against, double ms, double chosenMs, double bestMs,
                     double limit, const std::string& limitText) {
    const double ratio = chosenMs / against.medianMs;
    return TargetRow(what, against.method + " (" + Time(against.medianMs) + ")", Ratio(ms / against.medianMs),
                     Ratio(ratio), Ratio(bestMs / against.medianMs), ratio <= limit, limitText);
}

std::string Targets(const std::vector<ScaleWorkload>& workloads) {
    std::string md = "## Targets\n\nOn one core, in this run: the overlap mode's step against a peer's step on the ";
    md += "same frames (both with the bounding-sphere test of every pair they report), where a peer has two rows ";
    md += "the faster of them, or the overlap mode's own time. A target is judged at the level the engine chooses ";
    md += "for the first frame's boxes (`GOR::ChooseLevel`, in the level sweep's replays); the figures at the rows' ";
    md += "level and at the overlap mode's best level of the sweep are beside it. The 10^4 and 10^5 rows hold the ";
    md += "earlier targets against the fastest peer.\n\n";
    md += "| target | against | level " + std::to_string(workloads.front().level) +
          ", the rows | the chosen level | the best level | limit | |\n|---|---|---:|---:|---:|---:|---|\n";
    for (const ScaleWorkload& w : workloads) {
        const MethodResult* overlap = Find(w, OVERLAP_MODE);
        const double best = BestLevel(w)->medianMs;
        const ScaleLevel* chosenLevel = ChosenLevel(w);
        const double chosen = chosenLevel != nullptr ? chosenLevel->medianMs : overlap->medianMs;
        const std::string what = w.scene + " " + Count(static_cast<double>(w.spheres)) + " (chosen level " +
                                 std::to_string(w.chosenLevel) + ")";
        if (w.scene == "demo") {
            md += RatioRow("demo frames (500 spheres, chosen level " + std::to_string(w.chosenLevel) + ")",
                           *Faster(w, SORT_AND_SWEEP, INSERTION_SWEEP), overlap->medianMs, chosen, best, 0.6, "0.6");
        } else if (w.spheres == 10000 || w.spheres == 100000) {
            const bool tenThousand = w.spheres == 10000;
            md += RatioRow(what, *BestPeer(w), overlap->medianMs, chosen, best, tenThousand ? 1.0 / 3.0 : 0.25,
                           tenThousand ? "1/3" : "1/4");
        } else if (w.spheres == 1000000) {
            md += TargetRow(what + ": time a frame", "—", Time(overlap->medianMs), Time(chosen), Time(best),
                            chosen <= 100.0, "100 ms");
            const MethodResult* fcl = Faster(w, FCL_REFITTED, FCL_REBUILT);
            const MethodResult* afresh = Find(w, FCL_REREGISTERED);
            if (fcl == nullptr || (afresh != nullptr && afresh->medianMs < fcl->medianMs)) fcl = afresh;
            if (fcl != nullptr) md += RatioRow(what, *fcl, overlap->medianMs, chosen, best, 0.125, "1/8");
        }
    }
    for (const char* scene : SCENES) {
        const std::vector<const ScaleWorkload*> of = OfScene(workloads, scene);
        std::vector<double> n, t, c;
        for (const ScaleWorkload* w : of) {
            n.push_back(static_cast<double>(w->spheres));
            t.push_back(BestLevel(*w)->medianMs);
            const ScaleLevel* chosen = ChosenLevel(*w);
            c.push_back(chosen != nullptr ? chosen->medianMs : Find(*w, OVERLAP_MODE)->medianMs);
        }
        if (n.size() < 2) continue;
        const double e = Exponent(of, OVERLAP_MODE, 0, static_cast<std::size_t>(-1));
        const double chosen = GrowthExponent(n, c);
        md += TargetRow(std::string(scene) + ": growth over the sizes run (least squares)", "—", "N^" + Fixed(e, 2),
                        "N^" + Fixed(chosen, 2), "N^" + Fixed(GrowthExponent(n, t), 2), chosen <= 1.1, "N^1.1");
    }
    return md + "\n";
}

std::string Levels(const std::vector<ScaleWorkload>& workloads) {
    std::string md = "## The overlap mode at each level\n\nMedian time per frame; the method rows above are at level ";
    md += std::to_string(workloads.front().level) + ". The engine goes down to level " +
          std::to_string(GOR::FlatOctree<SPHERE>::MAX_LEVEL) +
          "; a size is swept from level 5, or from the level the engine chooses for it where that is coarser "
          "(— where a level was not run). Chosen: `GOR::ChooseLevel` for the first frame's boxes.\n\n| scene | "
          "spheres |";
    std::uint32_t lowest = GOR::FlatOctree<SPHERE>::MAX_LEVEL;
    for (const ScaleWorkload& w : workloads) {
        if (!w.levels.empty()) lowest = std::min(lowest, w.levels.front().level);
    }
    std::string rule = "|---|---:|";
    for (std::uint32_t level = lowest; level <= GOR::FlatOctree<SPHERE>::MAX_LEVEL; ++level) {
        md += " level " + std::to_string(level) + " |";
        rule += "---:|";
    }
    md += " best | chosen |\n" + rule + "---:|---:|\n";
    for (const ScaleWorkload& w : workloads) {
        md += "| " + w.scene + " | " + Count(static_cast<double>(w.spheres)) + " |";
        for (std::uint32_t level = lowest; level <= GOR::FlatOctree<SPHERE>::MAX_LEVEL; ++level) {
            const ScaleLevel* at = nullptr;
            for (const ScaleLevel& l : w.levels) {
                if (l.level == level) at = &l;
            }
            md += " " + (at != nullptr ? Time(at->medianMs) : std::string("—")) + " |";
        }
        const ScaleLevel* best = BestLevel(w);
        md += " " + (best != nullptr ? std::to_string(best->level) : std::string("—")) + " | " +
              std::to_string(w.chosenLevel) + " |\n";
    }
    return md + "\n";
}

std::string Phases(const std::vector<ScaleWorkload>& workloads) {
    std::string md = "## The overlap mode's step in two phases\n\nMedians at level " +
                     std::to_string(workloads.front().level) +
                     ", timed apart in replays of their own: `File` of every sphere (its box formed first), and the "
                     "listing of the overlapping pairs with the bounding-sphere test of each.\n\n";
    md += "| scene | spheres | filing | listing and test | filing's share |\n|---|---:|---:|---:|---:|\n";
    for (const ScaleWorkload& w : workloads) {
        const double whole = w.overlapFilingMs + w.overlapListingMs;
        md += "| " + w.scene + " | " + Count(static_cast<double>(w.spheres)) + " | " + Time(w.overlapFilingMs) + " | " +
              Time(w.overlapListingMs) + " | " + Fixed(whole > 0.0 ? 100.0 * w.overlapFilingMs / whole : 0.0, 0) +
              " % |\n";
    }
    return md + "\n";
}

std::string Checks(const std::vector<ScaleWorkload>& workloads) {
    std::string md = "## Checks\n\n";
    std::string off;
    std::size_t frames = 0;
    for (const ScaleWorkload& w : workloads) {
        frames += w.frames;
        const std::string name = w.scene + " " + Count(static_cast<double>(w.spheres));
        for (const MethodResult& m : w.methods) {
            if (m.framesOffBruteForce != 0) {
                off += "- " + name + ": " + m.method + "'s touching count differs from " + w.reference + "'s in " +
                       std::to_string(m.framesOffBruteForce) + " frames\n";
            }
        }
        for (const PairCheck& c : w.pairChecks) {
            if (c.framesOff != 0) {
                off += "- " + name + ": " + c.method + "'s pair count differs from " + c.against + "'s in " +
                       std::to_string(c.framesOff) + " frames\n";
            }
        }
        if (w.levelFramesOff != 0) {
            off += "- " + name + ": the level sweep's touching count is off in " + std::to_string(w.levelFramesOff) +
                   " frames\n";
        }
    }
    md += "In every timed frame (" + Count(static_cast<double>(frames)) +
          " frames of the first round) each method's touching count is held to brute force's (up to 10^4 spheres) "
          "or the sort-and-sweep's on x (beyond); the pairs reported by the overlap mode and by the insertion "
          "sweep to the sort on x's, all three listing exactly the overlapping boxes; and the pairs of FCL's "
          "rebuilt trees (both ways) to its refitted tree's.\n\n";
    md += off.empty() ? "Result: every count agreed in every frame.\n\n" : "Result:\n\n" + off + "\n";
    return md;
}

// Where a replay is long, how each method's frame changes over it: a
// refitted tree decays, a rebuilt one does not.
std::string EarlyAndLate(const std::vector<ScaleWorkload>& workloads) {
    std::string md =
        "## Early and late in the replays\n\nMedian of the first tenth and of the last tenth of each round's "
        "timed frames (pooled over the rounds), where a round has 30 frames or more.\n\n";
    md += Header("scene, spheres (timed frames)");
    for (const ScaleWorkload& w : workloads) {
        if (w.frames < 30) continue;
        md += "| " + w.scene + " " + Count(static_cast<double>(w.spheres)) + " (" + std::to_string(w.frames) + ") |";
        for (const ScaleMethod& m : ScaleMethods()) {
            const MethodResult* r = Find(w, m.name);
            md += r == nullptr ? " — |" : " " + Time(r->earlyMs) + " → " + Time(r->lateMs) + " |";
        }
        md += "\n";
    }
    return md + "\n";
}

std::string Spread(const std::vector<ScaleWorkload>& workloads) {
    std::string md =
        "## Round-to-round spread\n\nFastest and slowest single-round median, where there was more than "
        "one round.\n\n";
    md += Header("scene, spheres");
    for (const ScaleWorkload& w : workloads) {
        if (w.rounds < 2) continue;
        md += "| " + w.scene + " " + Count(static_cast<double>(w.spheres)) + " |";
        for (const ScaleMethod& m : ScaleMethods()) {
            const MethodResult* r = Find(w, m.name);
            md += r == nullptr ? " — |" : " " + Time(r->fastestRound) + " – " + Time(r->slowestRound) + " |";
        }
        md += "\n";
    }
    return md + "\n";
}

}  // namespace

double GrowthExponent(const std::vector<double>& n, const std::vector<double>& t) {
    const std::size_t k = std::min(n.size(), t.size());
    if (k < 2) return 0.0;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
        const double x = std::log(n[i]);
        const double y = std::log(t[i]);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double kk = static_cast<double>(k);
    const double d = kk * sxx - sx * sx;
    return d != 0.0 ? (kk * sxy - sx * sy) / d : 0.0;
}

std::string ScaleMarkdown(const std::vector<ScaleWorkload>& workloads, const ScaleRunFacts& facts) {
    std::string md = "# Broad phases at scale: results\n\n";
    md += "Measured " + UtcNow() + " on " + CpuName() + ", the process pinned to processor " + facts.cpus +
          " (`taskset`), one thread, release build. The machine was shared with other work: load average " +
          facts.loadBefore + " at the start, " + facts.loadAfter + " at the end. The run took " +
          Fixed(facts.seconds / 60.0, 1) +
          " minutes. What the figures mean: [broad-phase-scale.md](broad-phase-scale.md).\n\n";
    md += "The peers are Debian's prebuilt libraries (" + facts.peerVersions +
          "), as their packages ship them, built with Debian's flags; the project's own methods are built here "
          "(g++ " __VERSION__
          ", the release preset: -O3 -DNDEBUG -ffp-contract=off -fno-fast-math, no -march, so "
          "x86-64's baseline with SSE2).\n\n";
    md +=
        "Every step is timed whole: the method's filing or update of every sphere, its listing of pairs, and the "
        "bounding-sphere test of every pair it reports. A figure is the median over all timed frames of all "
        "rounds.\n\n";

    const ScaleWorkload& demo = workloads.front();
    md += "## The demo's frames (500 spheres, " + std::to_string(demo.frames) + " timed frames × " +
          std::to_string(demo.rounds) + " rounds)\n\n";
    md += Header("");
    md += "| median time |";
    for (const ScaleMethod& m : ScaleMethods()) {
        const MethodResult* r = Find(demo, m.name);
        md += r == nullptr ? " — |" : " " + Time(r->medianMs) + " |";
    }
    md += "\n| pairs reported |";
    for (const ScaleMethod& m : ScaleMethods()) {
        const MethodResult* r = Find(demo, m.name);
        md += r == nullptr ? " — |" : " " + Count(r->candidates) + " |";
    }
    md += "\n\n";
    for (const char* scene : SCENES) md += SceneTables(workloads, scene);
    md += Targets(workloads);
    md += Levels(workloads);
    md += Phases(workloads);
    md += EarlyAndLate(workloads);
    md += Checks(workloads);
    md += Spread(workloads);
    return md;
}

std::string LongMarkdown(const std::vector<ScaleWorkload>& workloads, const ScaleRunFacts& facts) {
    std::string md = "# Broad phases at scale: long replays\n\n";
    md += "Measured " + UtcNow() + " on " + CpuName() + ", the process pinned to processor " + facts.cpus +
          " (`taskset`), one thread, release build, one round. Load average " + facts.loadBefore + " at the start, " +
          facts.loadAfter + " at the end; the run took " + Fixed(facts.seconds / 60.0, 1) +
          " minutes. The peers are Debian's prebuilt libraries (" + facts.peerVersions +
          "); ours is built here. What the figures mean: [broad-phase-scale.md](broad-phase-scale.md).\n\n";
    md +=
        "| scene | spheres (timed frames) | method | median | first tenth → last tenth | overlap mode ÷ "
        "method |\n|---|---|---|---:|---:|---:|\n";
    for (const ScaleWorkload& w : workloads) {
        const MethodResult* overlap = Find(w, OVERLAP_MODE);
        for (const MethodResult& m : w.methods) {
            md += "| " + w.scene + " | " + Count(static_cast<double>(w.spheres)) + " (" + std::to_string(w.frames) +
                  ") | " + m.method + " | " + Time(m.medianMs) + " | " + Time(m.earlyMs) + " → " + Time(m.lateMs) +
                  " | " + (&m == overlap ? std::string("—") : Ratio(overlap->medianMs / m.medianMs)) + " |\n";
        }
    }
    md +=
        "\nChecks: each frame's touching count held to the overlap mode's, and the pairs of FCL's rebuilt trees to "
        "its refitted tree's. ";
    std::string off;
    for (const ScaleWorkload& w : workloads) {
        for (const MethodResult& m : w.methods) {
            if (m.framesOffBruteForce != 0)
                off +=
                    " " + w.scene + ": " + m.method + " off in " + std::to_string(m.framesOffBruteForce) + " frames.";
        }
        for (const PairCheck& c : w.pairChecks) {
            if (c.framesOff != 0)
                off += " " + w.scene + ": " + c.method + "'s pairs off in " + std::to_string(c.framesOff) + " frames.";
        }
    }
    return md + (off.empty() ? "Every count agreed in every frame.\n" : "Result:" + off + "\n");
}

std::string ScalePlotData(const std::vector<ScaleWorkload>& workloads, const std::string& scene) {
    std::string data = "spheres";
    for (const ScaleMethod& m : ScaleMethods()) data += "\t" + m.name;
    data += "\n";
    for (const ScaleWorkload* w : OfScene(workloads, scene)) {
        data += std::to_string(w->spheres);
        for (const ScaleMethod& m : ScaleMethods()) {
            const MethodResult* r = Find(*w, m.name);
            data += "\t" + (r == nullptr ? std::string("-") : Fixed(r->medianMs, 6));
        }
        data += "\n";
    }
    return data;
}
