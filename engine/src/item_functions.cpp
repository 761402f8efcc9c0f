// The item-table and switch functions: each goes to the item store, which holds the table and
// the item handle under one lock.
#include <cerrno>

#include "engine_api.h"
#include "error_box.h"

namespace engine {

int clearItems(Engine& engine) {
    return engine.items().clear();
}

ItemTable* addItems(Engine& engine, const char* name, uint32_t nameLength, const char* programs,
                    uint32_t programsLength) {
    bool allocationFailed = false;
    ItemTable* table =
        engine.items().add(name, nameLength, programs, programsLength, &allocationFailed);
    if (allocationFailed)
        showErrorBox(engine.environment(), "error int Add item1!", ENOMEM,
                     engine.switches().ntFamily());
    return table;
}

void resetItems(Engine& engine) {
    engine.items().reset();
}

int applyItems(Engine& engine) {
    return engine.items().apply();
}

ItemTable* getItems(Engine& engine) {
    return engine.items().fetch();
}

int setControl(Engine& engine, int on) {
    return engine.items().setProtection(on != 0, engine.switches());
}

int setExeDfd(Engine& engine, int on) {
    return engine.items().setExeProtection(on != 0);
}

}  // namespace engine
