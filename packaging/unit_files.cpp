// Writes the systemd units of the Debian package: VESTRAL.service and CorvantisSvc.service for the
// programs in PROGRAM_DIR, exactly as `cvsvc --install` would write them there, so that a packaged
// installation and one made with cvsvc run the same way and cvsvc drives both.
//   corvantis_unit_files PROGRAM_DIR OUTPUT_DIR
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/systemd_service_manager.h"
#include "service/service_install.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvantis_unit_files PROGRAM_DIR OUTPUT_DIR\n");
        return 2;
    }
    std::string programDir = argv[1];
    if (programDir.empty() || programDir.back() != '/')
        programDir += '/';
    for (const platform::ServiceConfig& config :
         {service::driverDefinition(programDir), service::serviceDefinition(programDir)}) {
        std::string path = std::string(argv[2]) + "/" + config.name + ".service";
        std::ofstream unit(path, std::ios::binary | std::ios::trunc);
        unit << platform::SystemdServiceManager::unitText(config);
        if (!unit.flush()) {
            std::fprintf(stderr, "corvantis_unit_files: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
