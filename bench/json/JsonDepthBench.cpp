// What the depth-bounded JSON readers cost as a document grows: for 10,000,
// 100,000 and 1,000,000 objects, in the shapes the kept files and the sync
// folder's lines take (objects side by side under one object, as a droplet
// file's or a settings file's member filled with them; an array of objects;
// a droplet memory's picks), the time of JsonDepth::parseWhole (a kept
// file, taken whole) and JsonDepth::parse (the settings and droplet files,
// cut where too deep).
//
// Goal, printed as a ratio: each tenfold document costs at most about
// tenfold (processor time ratio / 10, which a busy machine disturbs less than
// wall time). An object's members are kept in an ordered map, whose insert
// costs a little more as it grows (log n), and a small document reads from
// the cache where a large one cannot, so up to 3.00 passes; a reader
// quadratic in the objects reads about 10, and more with each tenfold.
// --library-filter also times the library's own filtering parser, which the
// readers replaced, at the sizes it finishes in reasonable time.
#include "../BenchSupport.h"
#include "foundation/JsonDepth.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

struct Shape {
    const char* name;
    std::function<std::string(int)> make;
};

std::string members(int n)
{
    std::string text = "{\"keep\":1";
    for (int i = 0; i < n; ++i)
        text += ",\"" + std::to_string(i) + "\":{}";
    return text + "}";
}

std::string array(int n)
{
    std::string text = "[";
    for (int i = 0; i < n; ++i)
        text += i ? ",{}" : "{}";
    return text + "]";
}

std::string picks(int n)
{
    std::string text = "{\"picks\":{";
    for (int i = 0; i < n; ++i)
        text += (i ? ",\"" : "\"") + std::to_string(i)
                + R"(":{"name":"RAID","path":"/media/u/RAID/Day 1","volumeUUID":"6F1C-2A9B"})";
    return text + "},\"reelAlpha\":\"A\"}";
}

double growth(double small, double large, double sizeRatio)
{
    return large / (std::max(small, 1e-6) * sizeRatio);
}

// The median of `runs`, each reading the document often enough (a small one
// many times over) to take long enough to time, per reading.
bench::Cost timed(int runs, int objects, const std::function<void()>& body)
{
    const int readings = std::max(1, 200000 / objects);
    std::vector<bench::Cost> costs;
    for (int r = 0; r < runs; ++r) {
        bench::Cost c = bench::measure([&] {
            for (int i = 0; i < readings; ++i)
                body();
        });
        costs.push_back({c.wall / readings, c.cpu / readings});
    }
    return bench::median(costs);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> sizes = {10000, 100000, 1000000};
    int runs = 3;
    bool libraryFilter = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            sizes = {1000, 10000, 100000};
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--library-filter") {
            libraryFilter = true;
        } else {
            std::printf("json_depth_bench: the depth-bounded JSON readers as documents grow\n"
                        "  --quick           1,000, 10,000 and 100,000 objects\n"
                        "  --runs N          runs of each reading, median taken (3)\n"
                        "  --library-filter  the library's filtering parser too, up to 100,000 objects\n");
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    const Shape shapes[] = {
        {"members", members},
        {"array", array},
        {"picks", picks},
    };
    bool pass = true;
    for (const Shape& shape : shapes) {
        std::vector<double> whole, cut; // processor seconds
        for (const int n : sizes) {
            const std::string text = shape.make(n);
            size_t kept = 0;
            const bench::Cost w = timed(runs, n, [&] { kept = JsonDepth::parseWhole(text).size(); });
            const bench::Cost c = timed(runs, n, [&] {
                kept = JsonDepth::parse(text.data(), text.data() + text.size()).value.size();
            });
            whole.push_back(w.cpu);
            cut.push_back(c.cpu);
            std::printf("%-8s %8d objects (%6.1f MB): parseWhole %8.3f s (%6.0f ns/object) · parse %8.3f s (%6.0f "
                        "ns/object) · %zu at the top\n",
                        shape.name, n, double(text.size()) / 1e6, w.wall, w.wall * 1e9 / n, c.wall, c.wall * 1e9 / n,
                        kept);
            if (libraryFilter && n <= 100000) {
                const nlohmann::json::parser_callback_t keepAll = [](int, nlohmann::json::parse_event_t,
                                                                     nlohmann::json&) { return true; };
                const bench::Cost l = bench::measure([&] { kept = nlohmann::json::parse(text, keepAll, false).size(); });
                std::printf("%-8s %8d objects: the library's filtering parser %8.3f s\n", shape.name, n, l.wall);
            }
            std::fflush(stdout);
        }
        for (size_t i = 1; i < sizes.size(); ++i) {
            const double k = double(sizes[i]) / double(sizes[i - 1]);
            const double gw = growth(whole[i - 1], whole[i], k);
            const double gc = growth(cut[i - 1], cut[i], k);
            const bool ok = gw <= 3.0 && gc <= 3.0;
            pass = pass && ok;
            std::printf("  %-8s %d → %d objects: parseWhole growth (cpu) / x%.0f = %5.2f · parse growth = %5.2f %s\n", shape.name,
                        sizes[i - 1], sizes[i], k, gw, gc, bench::verdict(ok));
        }
    }
    std::printf("\n%s\n", bench::verdict(pass));
    return pass ? 0 : 1;
}
