#include "engine.h"

#include "platform/program_dir.h"

namespace engine {

Engine::Engine(Environment environment)
    : environment_(std::move(environment)),
      devices_(environment_.deviceDir),
      items_(environment_.deviceDir) {}

std::string Engine::programDirectory() const {
    std::string dir = environment_.programDir;
    if (dir.empty())
        return platform::programDirectory();
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

}  // namespace engine
