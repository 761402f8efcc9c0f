// What the item table costs an open that is not cached: finding the item that refuses (or the
// items that permit) an opener, with one item and with a thousand (folder patterns, or patterns
// with a leading '*'), through the compiled table and item by item as the rules read. Printed as
// ratios of a thousand items to one, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_sandbox.h"
#include "item_rules.h"
#include "name_matching.h"
#include "ratio_reporter.h"

namespace {

using drvbench::Items;
using vestrald::itemCoversPath;
using vestrald::ItemRules;

const std::string kPath = "/home/user/projects/report/drafts/q3-figures.xlsx";
const std::string kFree = "/usr/share/doc/bash/README.md";

Items table(int extra, bool leadingStar) {
    Items items;
    char name[96];
    for (int i = 0; i < extra; ++i) {
        if (leadingStar)
            std::snprintf(name, sizeof(name), "*/U%03d/*.KEY", i);
        else
            std::snprintf(name, sizeof(name), "/HOME/U%03d/DOCS/*", i);
        items.emplace_back(name, "EDITOR:BACKUP:");
    }
    items.emplace_back("/HOME/USER/PROJECTS", "EDITOR:CALC:");
    return items;
}

ItemRules compiled(const Items& items) {
    ItemRules rules;
    rules.apply(reinterpret_cast<const uint8_t*>(drvbench::itemTable(items).get()),
                sizeof(ItemTable));
    return rules;
}

// Item by item, as the rules read: what every uncached open cost before tables were compiled.
int itemByItem(const Items& items, const std::string& path, const char* program) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (itemCoversPath(items[i].first, path) && !ItemRules::permits(items[i].second, program))
            return static_cast<int>(i);
    }
    return -1;
}

void compiledLoop(benchmark::State& state, int extra, bool leadingStar, const std::string* path) {
    ItemRules rules = compiled(table(extra, leadingStar));
    for (auto _ : state)
        benchmark::DoNotOptimize(rules.findRefusingItem(*path, "calc"));
}

void itemByItemLoop(benchmark::State& state, int extra, bool leadingStar, const std::string* path) {
    Items items = table(extra, leadingStar);
    for (auto _ : state)
        benchmark::DoNotOptimize(itemByItem(items, *path, "calc"));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Size {
        const char* name;
        int extra;
        bool leadingStar;
    };
    const Size sizes[] = {
        {"1-item", 0, false}, {"1000-prefix-items", 999, false}, {"1000-star-items", 999, true}};
    for (const auto& [pathName, path] : {std::pair{"covered", &kPath}, {"free", &kFree}}) {
        for (const Size& size : sizes) {
            std::string suffix = std::string("/") + pathName + "/" + size.name;
            benchmark::RegisterBenchmark(("compiled" + suffix).c_str(), compiledLoop, size.extra,
                                         size.leadingStar, path);
            benchmark::RegisterBenchmark(("item-by-item" + suffix).c_str(), itemByItemLoop,
                                         size.extra, size.leadingStar, path);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::puts("");
    for (const char* way : {"compiled", "item-by-item"}) {
        for (const char* pathName : {"covered", "free"}) {
            std::string base = std::string(way) + "/" + pathName + "/";
            reporter.printRatio(base + "1000-prefix-items", base + "1-item");
            reporter.printRatio(base + "1000-star-items", base + "1-item");
        }
    }
    benchmark::Shutdown();
    return 0;
}
