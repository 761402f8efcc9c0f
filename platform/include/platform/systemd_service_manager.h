// The service manager on machines that run systemd: a service NAME is the unit NAME.service in
// the unit folder (default /etc/systemd/system), driven with systemctl. The definition's fields
// that a unit has no key for (start type, error control, load-order group, devices) travel in
// X-Corvantis* keys, which systemd ignores, so config() gives back what create() was given.
// Units that the Debian package installed (/lib/systemd/system) are found as well, after the
// unit folder as systemd itself looks them up; they are started, stopped and queried like ours,
// but never written or removed here: they belong to the package.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/program_runner.h"
#include "platform/service_manager.h"

namespace platform {

class SystemdServiceManager : public ServiceManager {
  public:
    using Runner = std::function<ProgramResult(const std::vector<std::string>&)>;

    // $CORVANTIS_SYSTEMD_UNIT_DIR, else /etc/systemd/system.
    static std::string defaultUnitDir();
    // The folders of packaged units (/usr/lib/systemd/system, /lib/systemd/system); none when
    // $CORVANTIS_SYSTEMD_UNIT_DIR is set, so that a chosen unit folder is the only one.
    static std::vector<std::string> defaultPackageUnitDirs();
    // Whether this machine was booted with systemd (/run/systemd/system exists).
    static bool systemRunsSystemd();

    // `runner` runs systemctl (tests pass a fake); by default runProgram. `packageUnitDirs` are
    // searched after `unitDir`, read-only.
    explicit SystemdServiceManager(std::string unitDir, Runner runner = runProgram,
                                   std::vector<std::string> packageUnitDirs = {});

    bool exists(const std::string& name) override;
    std::optional<ServiceConfig> config(const std::string& name) override;
    bool create(const ServiceConfig& config) override;
    bool remove(const std::string& name) override;
    bool start(const std::string& name) override;
    std::optional<ServiceState> query(const std::string& name) override;
    bool stop(const std::string& name) override;
    bool packageOwned(const std::string& name) override;

    // The unit file that create() writes for `config` (Type=notify services; the driver counts
    // as up once it has published its devices, which it reports with READY=1 too). The packaged
    // units are this text too, so that both kinds of installation run the same way.
    static std::string unitText(const ServiceConfig& config);
    // The definition read back from a unit file's text; empty when it is not one of ours.
    static std::optional<ServiceConfig> parseUnit(const std::string& name, const std::string& text);

  private:
    // The unit in the unit folder (where create writes and remove deletes).
    std::string ownUnitPath(const std::string& name) const;
    // The unit systemd would load: in the unit folder, else in a package folder; empty if none.
    std::string foundUnitPath(const std::string& name) const;
    ProgramResult systemctl(std::vector<std::string> args);
    // Records why a start or stop that systemctl refused failed.
    bool failRefused(const ProgramResult& result);

    std::string unitDir_;
    Runner runner_;
    std::vector<std::string> packageUnitDirs_;
};

}  // namespace platform
