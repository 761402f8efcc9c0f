/*
 * Keeps the protected items in three vectors that share one index: the raw records (items_), the
 * compiled names (matcher_) and each item's permitted programs as hashed sets (permitted_). apply
 * checks a whole table block before it replaces all three. A lookup first asks the matcher which
 * items cover the path, in ascending order, then checks the opener against those items' permitted
 * sets. permitAlways extends one item's string and rebuilds only that item's set.
 */
#include "item_rules.h"

#include <cerrno>
#include <cstring>

#include "name_matching.h"

namespace vestrald {

int ItemRules::apply(const uint8_t* block, size_t size) {
    uint32_t count = 0;
    if (size < sizeof(count))
        return EINVAL;
    std::memcpy(&count, block, sizeof(count));
    if (count > VESTRAL_ITEMS_MAX)
        return EINVAL;
    // The block must hold the count and `count` whole records. For example, a count of 3 needs the
    // records' offset plus three record sizes.
    if (size < offsetof(ItemTable, Items) + size_t{count} * sizeof(ProtectedItem))
        return EINVAL;

    std::vector<ItemRule> items;
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ProtectedItem record;
        std::memcpy(&record, block + offsetof(ItemTable, Items) + size_t{i} * sizeof(record),
                    sizeof(record));
        // Thanks to short-circuiting, the last programs byte is read only after both lengths have
        // passed their bounds. That byte must be the ':' ending the final entry.
        if (record.NameLength < 1 || record.NameLength > VESTRAL_ITEM_NAME_MAX ||
            record.ProgramsLength < VESTRAL_ITEM_PROGRAMS_MIN ||
            record.ProgramsLength > VESTRAL_ITEM_PROGRAMS_MAX ||
            record.Programs[record.ProgramsLength - 1] != ':')
            return EINVAL;
        items.push_back({std::string(record.Name, record.NameLength),
                         std::string(record.Programs, record.ProgramsLength)});
    }
    // Nothing is replaced until every record has passed, so an EINVAL return leaves the previous
    // rules in force.
    std::vector<std::string> names;
    std::vector<Permitted> permitted;
    for (const ItemRule& item : items) {
        names.push_back(item.name);
        permitted.push_back(permittedOf(item.programs));
    }
    // The names go in record order, so the matcher's item indices also index items_ and
    // permitted_.
    matcher_ = ItemMatcher(names);
    permitted_ = std::move(permitted);
    items_ = std::move(items);
    return 0;
}

void ItemRules::clear() {
    items_.clear();
    matcher_ = ItemMatcher();
    permitted_.clear();
}

void ItemRules::toTable(ItemTable& table) const {
    // Zeroing first leaves zeros past each name, past each programs string and in every record
    // beyond Count.
    std::memset(&table, 0, sizeof(table));
    table.Count = static_cast<uint32_t>(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        ProtectedItem& record = table.Items[i];
        std::memcpy(record.Name, items_[i].name.data(), items_[i].name.size());
        std::memcpy(record.Programs, items_[i].programs.data(), items_[i].programs.size());
        record.NameLength = static_cast<uint32_t>(items_[i].name.size());
        record.ProgramsLength = static_cast<uint32_t>(items_[i].programs.size());
    }
}

namespace {

// Calls `each` with every entry of a permitted-program string, without spaces around it.
template <typename Each>
void forEachEntry(std::string_view programs, Each each) {
    // Text after the last ':' also counts as an entry. For example, "vim : /usr/bin/x:" yields
    // "vim", then "/usr/bin/x", and then the view is empty and the loop stops.
    while (!programs.empty()) {
        size_t colon = programs.find(':');
        std::string_view entry = programs.substr(0, colon);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        if (each(entry))
            return;
        if (colon == std::string_view::npos)
            break;
        programs.remove_prefix(colon + 1);
    }
}

}  // namespace

bool ItemRules::permits(std::string_view programs, std::string_view program) {
    return permitsProgram(permittedOf(programs), program, nullptr);
}

ItemRules::Permitted ItemRules::permittedOf(std::string_view programs) {
    Permitted permitted;
    // Empty entries, such as the gap in "::", are dropped. Path entries keep their case, while
    // name entries are upper-cased so that names compare without regard to case.
    forEachEntry(programs, [&](std::string_view entry) {
        if (entry.find('/') != std::string_view::npos)
            permitted.paths.emplace(entry);
        else if (!entry.empty())
            permitted.names.insert(upperAscii(entry));
        return false;
    });
    return permitted;
}

bool ItemRules::permitsProgram(const Permitted& permitted, std::string_view program,
                               const SameExecutable* sameExecutable) {
    // A program ending in '/' has an empty base name and is permitted by nothing.
    std::string_view name = baseName(program);
    if (name.empty())
        return false;
    if (!permitted.names.empty() && permitted.names.contains(upperAscii(name)))
        return true;
    // A path entry matches only the exact text. When given, the callback then confirms that the
    // path leads to the same file.
    if (permitted.paths.empty() || !permitted.paths.contains(std::string(program)))
        return false;
    return !sameExecutable || (*sameExecutable)(program);
}

int ItemRules::findRefusingItem(std::string_view path, std::string_view program, bool* covered,
                                const SameExecutable* sameExecutable) const {
    thread_local std::vector<uint32_t> covering;  // reused: a match allocates nothing
    matcher_.coveringItems(path, covering);
    if (covered)
        *covered = !covering.empty();
    // Because the covering items are ascending, this returns the lowest-indexed refusing item.
    return firstRefusing(covering, program, sameExecutable);
}

int ItemRules::firstRefusing(const std::vector<uint32_t>& covering, std::string_view program,
                             const SameExecutable* sameExecutable) const {
    for (uint32_t i : covering) {
        if (!permitsProgram(permitted_[i], program, sameExecutable))
            return static_cast<int>(i);
    }
    return -1;
}

bool ItemRules::coversPath(std::string_view path) const {
    return matcher_.coversAny(path);
}

bool ItemRules::permitAlways(std::string_view itemName, std::string_view program) {
    // A ':' in the program would split it into two entries once appended.
    if (baseName(program).empty() || program.find(':') != std::string_view::npos)
        return false;
    for (size_t i = 0; i < items_.size(); ++i) {
        ItemRule& item = items_[i];
        // Item names are compared exactly, and only the first item with that name is extended.
        if (item.name != itemName)
            continue;
        if (permits(item.programs, program))
            return true;
        // The +1 is for the ':' appended after the program.
        if (item.programs.size() + program.size() + 1 > VESTRAL_ITEM_PROGRAMS_MAX)
            return false;
        item.programs += program;
        item.programs += ':';
        // Only this item's set is rebuilt. The matcher stays as it is because no name changed.
        permitted_[i] = permittedOf(item.programs);
        return true;
    }
    return false;
}

}  // namespace vestrald
