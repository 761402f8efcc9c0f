/*
 * Holds a table built by add() and sent by apply(), and reads the driver's own table back through
 * readInto, which checks the reply before any caller sees it. Each public method holds the mutex
 * for its whole run, including the device request, so table_, agreed_ and the handle change
 * together. readInto locks nothing and is called only with the lock held. After a successful
 * apply, the sent items become agreed_ and the table is released, so the next add starts a new
 * one.
 */
#include "item_store.h"

#include <cstring>
#include <new>

namespace engine {

namespace {

// A table from the driver is handed to callers that trust its count and lengths: one that would
// make them read past a record or the block is refused.
bool withinLimits(const ItemTable& table) {
    // Count is checked first, so the loop never indexes past Items.
    if (table.Count > VESTRAL_ITEMS_MAX)
        return false;
    for (uint32_t i = 0; i < table.Count; ++i) {
        const ProtectedItem& item = table.Items[i];
        if (item.NameLength > VESTRAL_ITEM_NAME_MAX ||
            item.ProgramsLength > VESTRAL_ITEM_PROGRAMS_MAX)
            return false;
    }
    return true;
}

}  // namespace

ItemStore::ItemStore(const std::string& deviceDir) : handle_(deviceDir, VESTRAL_CONTROL_DEVICE) {}

ItemTable* ItemStore::add(const char* name, uint32_t nameLength, const char* programs,
                          uint32_t programsLength, bool* allocationFailed) {
    std::lock_guard lock(mutex_);
    *allocationFailed = false;
    // name and programs are tested for null before the last byte of programs is read. A refused
    // item changes nothing and returns the current table, which may be null.
    if (nameLength == 0 || nameLength > VESTRAL_ITEM_NAME_MAX ||
        programsLength < VESTRAL_ITEM_PROGRAMS_MIN || programsLength > VESTRAL_ITEM_PROGRAMS_MAX ||
        !name || !programs || programs[programsLength - 1] != ':')
        return table_.get();
    if (!table_) {
        // Zeroed, so that no stale heap bytes travel to the driver in the unused records.
        table_.reset(new (std::nothrow) ItemTable());
        if (!table_) {
            *allocationFailed = true;
            return nullptr;
        }
        table_->Count = 0;
    }
    // A full table drops the item; the caller gets the same table with Count unchanged.
    if (table_->Count >= VESTRAL_ITEMS_MAX)
        return table_.get();
    ProtectedItem& item = table_->Items[table_->Count];
    // Kept as written: the file, the panel and the dialog show the user's own spelling, and
    // the driver compares without regard to case.
    std::memcpy(item.Name, name, nameLength);
    std::memcpy(item.Programs, programs, programsLength);
    item.NameLength = nameLength;
    item.ProgramsLength = programsLength;
    ++table_->Count;
    return table_.get();
}

void ItemStore::reset() {
    std::lock_guard lock(mutex_);
    table_.reset();
}

int ItemStore::apply() {
    std::lock_guard lock(mutex_);
    if (!table_ || table_->Count == 0 || table_->Count > VESTRAL_ITEMS_MAX)
        return 0;
    if (!handle_.request(IOCTL_CONTROL_APPLY_ITEMS, table_.get(), sizeof(ItemTable), nullptr, 0))
        return 0;
    agreed_.clear();
    for (uint32_t i = 0; i < table_->Count; ++i) {
        const ProtectedItem& item = table_->Items[i];
        agreed_.emplace(config::itemKey(std::string_view(item.Name, item.NameLength)),
                        std::string(item.Programs, item.ProgramsLength));
    }
    table_.reset();
    return 1;
}

bool ItemStore::readInto(ItemTable& table) {
    uint32_t returned = 0;
    if (!handle_.request(IOCTL_CONTROL_GET_ITEMS, nullptr, 0, &table, sizeof(ItemTable), &returned))
        return false;
    // Only bytes of this reply count: the count and every record it names must have arrived.
    if (returned < sizeof(table.Count))
        return false;
    // Count is bounded first and the product is taken in size_t, so the size test cannot overflow.
    // For example, Count 2 needs sizeof(Count) plus two whole records returned.
    if (table.Count > VESTRAL_ITEMS_MAX ||
        returned < sizeof(table.Count) + size_t{table.Count} * sizeof(ProtectedItem))
        return false;
    return withinLimits(table);
}

ItemTable* ItemStore::fetch() {
    std::lock_guard lock(mutex_);
    // fetch reuses table_, so items added but not yet applied are overwritten by the driver's
    // table.
    if (!table_) {
        table_.reset(new (std::nothrow) ItemTable());
        if (!table_)
            return nullptr;
    }
    if (!readInto(*table_)) {
        table_.reset();
        return nullptr;
    }
    return table_.get();
}

bool ItemStore::readDriverTable(ItemTable& out) {
    std::lock_guard lock(mutex_);
    return readInto(out);
}

int ItemStore::clear() {
    std::lock_guard lock(mutex_);
    if (!handle_.request(IOCTL_CONTROL_CLEAR_ITEMS, nullptr, 0, nullptr, 0))
        return 0;
    agreed_.clear();
    return 1;
}

config::ItemValues ItemStore::agreedValues() const {
    std::lock_guard lock(mutex_);
    return agreed_;
}

void ItemStore::setAgreedValues(config::ItemValues values) {
    std::lock_guard lock(mutex_);
    agreed_ = std::move(values);
}

int ItemStore::setProtection(bool on, Switches& switches) {
    std::lock_guard lock(mutex_);
    uint32_t code = on ? IOCTL_CONTROL_PROTECT_ON : IOCTL_CONTROL_PROTECT_OFF;
    if (!handle_.request(code, nullptr, 0, nullptr, 0))
        return 0;
    if (!on) {
        table_.reset();
        handle_.close();
    }
    // A failed request returns before this line, so the flag changes only when the driver accepted
    // the switch.
    switches.setProtectionActive(on);
    return 1;
}

int ItemStore::setExeProtection(bool on) {
    std::lock_guard lock(mutex_);
    uint32_t code = on ? IOCTL_CONTROL_EXE_ON : IOCTL_CONTROL_EXE_OFF;
    return handle_.request(code, nullptr, 0, nullptr, 0) ? 1 : 0;
}

bool ItemStore::openHandle() {
    std::lock_guard lock(mutex_);
    return handle_.acquire() != nullptr;
}

const ItemTable* ItemStore::current() const {
    std::lock_guard lock(mutex_);
    // The pointer outlives the lock. It stays valid only until the next reset, successful apply,
    // failed fetch or switch-off.
    return table_.get();
}

}  // namespace engine
