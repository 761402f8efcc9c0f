#!/usr/bin/env bash
# The Debian package under a real systemd. Builds the package twice with scripts/package (the
# project's version, then a higher one) and boots Debian (debootstrap minbase with systemd, dbus,
# polkitd and journal-remote, from apt's Debian mirror) with systemd-nspawn on an ext4 image of
# its own, loop-mounted in a private mount namespace. The container has a network of its own and
# nothing of this machine's file systems in it: vestrald marks whole file systems. In it:
#   - the package installs and both units become active in the machine's own mount namespace;
#   - systemd-analyze security rates VESTRAL at most 4.0 and CorvantisSvc at most 5.5;
#   - a protected file is refused to another program: the refusal is in the day's warning log
#     and in the journal with its CORVANTIS_* fields, and no debug output reaches the journal;
#   - the polkit rule lets a member of group corvantis start, stop and restart CorvantisSvc
#     without a password and refuses everyone else at once; cvsvc --uninstall refuses the
#     packaged units and changes nothing;
#   - kill -9 of vestrald takes CorvantisSvc down with it and systemd brings both back; kill -9
#     of cvsvc restarts the service alone;
#   - systemd-journal-upload sends the journal to a systemd-journal-remote on 127.0.0.1 (both in
#     the container: its private network has its own loopback, nothing leaves it) and the
#     collected journal holds the refusal with its fields;
#   - the upgrade restarts the service, the removal stops both and leaves no run-time files and
#     no autostart entry that would start a removed program, the purge leaves nothing.
# The debootstrap tarball and the downloaded packages are kept under WORK_DIR/cache.
# Usage: systemd_boot_test.sh SOURCE_DIR WORK_DIR. Needs root and loop devices; exits 77
# (skipped) with the reason where the tools cannot work.
set -euo pipefail

skip() {
    echo "SKIPPED: $*"
    exit 77
}
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
step() { echo "== $*"; }

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

# ---- Inside a private mount namespace: the image, the root, the container ---------------------
if [ "${1:-}" = --in-namespace ]; then
    work=$2 image=$3 tarball=$4 archives=$5 deb1=$6 deb2=$7
    v1=$(dpkg-deb -f "$deb1" Version)
    v2=$(dpkg-deb -f "$deb2" Version)
    root=$work/mnt
    prefix=/opt/corvantis
    log=$work/logs
    mkdir -p "$root" "$log"

    loop=
    container=
    init=
    cleanup() {
        if [ -n "$container" ] && kill -0 "$container" 2>/dev/null; then
            # SIGTERM asks the container's systemd to shut down; the machine is halted in time
            # or killed.
            kill -TERM "$container" 2>/dev/null || true
            timeout 60 tail --pid="$container" -f /dev/null || kill -KILL "$container" 2>/dev/null || true
            wait "$container" 2>/dev/null || true
        fi
        # A container whose systemd-nspawn is gone ends with its init (pid namespace).
        if [ -n "$init" ] && kill -0 "$init" 2>/dev/null; then
            kill -KILL "$init" 2>/dev/null || true
            timeout 10 tail --pid="$init" -f /dev/null || true
        fi
        umount -R "$root" 2>/dev/null || true
        umount /run/systemd/nspawn 2>/dev/null || true
        [ -z "$loop" ] || losetup -d "$loop" 2>/dev/null || true
    }
    trap cleanup EXIT

    loop=$(losetup --find --show "$image") || skip "no loop device could be set up"
    mount "$loop" "$root"
    tar --numeric-owner -C "$root" -xpf "$tarball"

    step "The package's dependencies in the root (apt, before the boot)"
    in_chroot() {
        chroot "$root" env -i PATH="$path" DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
    }
    mount -t proc proc "$root/proc"
    mkdir -p "$root/var/cache/apt/archives"
    cp "$archives"/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
    in_chroot apt-get update >"$log/apt-update.log" 2>&1 || { cat "$log/apt-update.log" >&2; fail "apt-get update"; }
    in_chroot apt-get satisfy -y --no-install-recommends "$(dpkg-deb -f "$deb1" Depends)" \
        >"$log/dependencies.log" 2>&1 || { cat "$log/dependencies.log" >&2; fail "the dependencies"; }
    rm -f "$archives"/*.deb
    cp "$root"/var/cache/apt/archives/*.deb "$archives/" 2>/dev/null || true
    in_chroot apt-get clean
    umount "$root/proc"
    mkdir -p "$root/root/debs"
    cp "$deb1" "$deb2" "$root/root/debs/"
    echo corvantis-test >"$root/etc/hostname"
    # The daemons of the collector test are started by hand; the packaged units stay off.
    rm -f "$root"/etc/systemd/system/*.wants/systemd-journal-upload.service \
        "$root"/etc/systemd/system/*.wants/systemd-journal-remote.socket

    step "Booting the root with systemd-nspawn"
    # systemd-nspawn keeps its locks and the folder it shares with the container (the
    # container's /run/host/incoming) in /run/systemd/nspawn: a tmpfs of this namespace's own, so
    # that nothing of the machine's /run goes into the container or is written to.
    mkdir -p /run/systemd/nspawn
    mount -t tmpfs -o mode=0755,size=16m corvantis-nspawn /run/systemd/nspawn
    # No host file system goes in: no resolv.conf, time zone or journal from the machine.
    systemd-nspawn --quiet --boot --register=no --keep-unit --private-network \
        --resolv-conf=off --timezone=off --link-journal=no \
        --system-call-filter="fanotify_init fanotify_mark" --machine=corvantis-test \
        --directory="$root" >"$log/console.log" 2>&1 </dev/null &
    container=$!
    # The container's systemd is a child of systemd-nspawn, once its helpers are done.
    for _ in $(seq 300); do
        for pid in $(ps -o pid= --ppid "$container"); do
            case $(readlink "/proc/$pid/exe" 2>/dev/null) in
            */lib/systemd/systemd) init=$pid ;;
            esac
        done
        [ -z "$init" ] || break
        kill -0 "$container" 2>/dev/null || { cat "$log/console.log" >&2; fail "systemd-nspawn ended"; }
        sleep 0.1
    done
    [ -n "$init" ] || fail "the container's systemd did not start"

    # Runs a command in the container (its namespaces and root), with a clean environment.
    inside() {
        nsenter --target "$init" --mount --uts --ipc --net --pid --cgroup --root --wd \
            env -i PATH="$path" LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
    }
    # A failure keeps the container's journal and the program folder's listing for a look.
    fail() {
        echo "FAILED: $*" >&2
        inside journalctl -b --no-pager >"$log/journal.log" 2>&1 || true
        inside ls -laR "$prefix" >"$log/program-folder.log" 2>&1 || true
        exit 1
    }
    # Runs a command in the container, keeping its output in LOG; shows it when it fails.
    logged() {
        local file=$log/$1
        shift
        if ! inside "$@" >"$file" 2>&1 </dev/null; then
            cat "$file" >&2
            fail "$* (see $file)"
        fi
    }
    expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"; }
    # Waits, at most $2 seconds, until the shell condition $3 holds in the container.
    wait_for() {
        inside timeout "$2" bash -c "until $3; do sleep 0.1; done" >/dev/null 2>&1 ||
            fail "$1 (waited $2 s for: $3)"
    }
    main_pid() { inside systemctl show -p MainPID --value "$1"; }
    active() { inside systemctl is-active "$@" 2>/dev/null | paste -s -d ' '; }

    # systemctl answers once the container's systemd has its private socket.
    inside timeout 60 bash -c 'until [ -S /run/systemd/private ]; do sleep 0.1; done' ||
        { cat "$log/console.log" >&2; fail "the container's systemd did not come up"; }
    state=$(inside timeout 120 systemctl is-system-running --wait 2>/dev/null || true)
    case $state in
    running | degraded) ;;
    *) cat "$log/console.log" >&2; fail "the container did not boot (state '$state')" ;;
    esac
    # systemd-nspawn shows the machine's os-release to the container, a file bind-mounted from
    # the machine's root file system: it goes before anything of ours runs in the container.
    inside umount /run/host/os-release 2>/dev/null || true
    # Nothing of this machine is mounted in the container: every mount that shares a device
    # number with one of the machine's own is a kernel pseudo file system.
    host_devices=$(awk '{ print $3 }' /proc/1/mountinfo | sort -u)
    while read -r device fstype target; do
        if grep -qx "$device" <<<"$host_devices"; then
            case $fstype in
            proc | sysfs | cgroup | cgroup2 | devpts | mqueue | bpf | securityfs | pstore | debugfs | \
                tracefs | fusectl | configfs | binfmt_misc | autofs | hugetlbfs | efivarfs) ;;
            *) fail "the container has $target ($fstype) of this machine" ;;
            esac
        fi
    done < <(inside cat /proc/self/mountinfo | awk '{ for (i = 7; $i != "-"; i++); print $3, $(i + 1), $5 }')

    step "Install $v1: both units run, in the machine's own mount namespace"
    logged install.log apt-get install -y "/root/debs/$(basename "$deb1")"
    wait_for "the units did not become active" 30 \
        'systemctl is-active -q VESTRAL.service && systemctl is-active -q CorvantisSvc.service'
    init_ns=$(inside readlink /proc/1/ns/mnt)
    for unit in VESTRAL CorvantisSvc; do
        expect_eq "mount namespace of $unit" "$(inside readlink "/proc/$(main_pid $unit)/ns/mnt")" "$init_ns"
    done

    step "systemd-analyze security"
    for limit in VESTRAL:4.0 CorvantisSvc:5.5; do
        unit=${limit%%:*} most=${limit#*:}
        logged "security-$unit.log" systemd-analyze security --no-pager "$unit.service"
        exposure=$(sed -n "s/.*Overall exposure level for $unit.service: \([0-9.]*\).*/\1/p" \
            "$log/security-$unit.log")
        [ -n "$exposure" ] || fail "no exposure level for $unit (see $log/security-$unit.log)"
        echo "$unit: $exposure (at most $most)"
        awk -v e="$exposure" -v m="$most" 'BEGIN { exit !(e <= m) }' ||
            fail "$unit is rated $exposure, more than $most"
    done

    step "A refusal in the day's log and in the journal"
    # Written from inside: vestrald in the container cannot see this test's own processes (another
    # PID namespace), so it takes their creations for executable ones, whose mode it cannot read.
    logged item.log sh -c "printf '%s\n' '/SRV/REPORTS/*=CAT:' >>$prefix/Corvantis.ini &&
        sed -i 's/^DataAlert=.*/DataAlert=NO/' $prefix/Corvantis.ini &&
        mkdir -p /srv/reports && echo 'quarterly figures' >/srv/reports/q3.txt"
    logged restart.log systemctl restart CorvantisSvc.service
    # A denied open, and what the permitted program still reads.
    refused() {
        ! inside head -c 1 /srv/reports/q3.txt >/dev/null 2>&1 &&
            [ "$(inside cat /srv/reports/q3.txt)" = "quarterly figures" ]
    }
    refused || fail "head read the protected file, or cat could not"
    day_log=$prefix/WarnLog/CVLOG-$(inside date +%Y-%m-%d).txt
    wait_for "the refusal is not in $day_log" 10 "grep -q 'head.*/srv/reports/q3.txt' $day_log"
    wait_for "the journal has no refusal" 10 \
        'journalctl -q -t corvantis CORVANTIS_OPERATION=denied CORVANTIS_PROCESS=head -o cat | grep -q .'
    logged journal-denied.log journalctl -q -t corvantis CORVANTIS_OPERATION=denied -o export
    for field in CORVANTIS_PROCESS=head CORVANTIS_PATH=/srv/reports/q3.txt CORVANTIS_OPERATION=denied; do
        grep -qx "$field" "$log/journal-denied.log" || fail "the journal's refusal lacks $field"
    done

    step "polkit: members of corvantis drive CorvantisSvc, nobody else"
    logged users.log sh -c 'useradd -m -G corvantis member && useradd -m outsider'
    as() {
        local who=$1
        shift
        inside runuser -u "$who" -- "$@" </dev/null
    }
    for verb in stop start restart; do
        as member timeout 30 systemctl "$verb" CorvantisSvc.service >"$log/member-$verb.log" 2>&1 ||
            { cat "$log/member-$verb.log" >&2; fail "a member could not $verb CorvantisSvc"; }
        expected=active
        [ "$verb" != stop ] || expected=inactive
        expect_eq "after the member's $verb" "$(active CorvantisSvc.service || true)" "$expected"
    done
    if as member timeout 30 systemctl stop VESTRAL.service >"$log/member-driver.log" 2>&1; then
        fail "a member stopped VESTRAL"
    fi
    for verb in stop restart; do
        if as outsider timeout 30 systemctl "$verb" CorvantisSvc.service >"$log/outsider-$verb.log" 2>&1; then
            fail "a non-member could $verb CorvantisSvc"
        fi
        grep -q -e 'Access denied' -e 'Interactive authentication required' "$log/outsider-$verb.log" ||
            { cat "$log/outsider-$verb.log" >&2; fail "the non-member's $verb was not refused by polkit"; }
    done
    # cvsvc tells the refusal at once instead of waiting for a stop that does not come.
    if as outsider timeout 20 "$prefix/cvsvc" --stop >"$log/outsider-cvsvc.log" 2>&1; then
        fail "cvsvc --stop succeeded for a non-member"
    fi
    grep -q 'access denied' "$log/outsider-cvsvc.log" ||
        { cat "$log/outsider-cvsvc.log" >&2; fail "cvsvc --stop did not say that it was refused"; }
    as member timeout 20 "$prefix/cvsvc" --stop >"$log/member-cvsvc.log" 2>&1 ||
        { cat "$log/member-cvsvc.log" >&2; fail "cvsvc --stop failed for a member"; }
    as member timeout 40 "$prefix/cvsvc" --start >>"$log/member-cvsvc.log" 2>&1 ||
        { cat "$log/member-cvsvc.log" >&2; fail "cvsvc --start failed for a member"; }
    expect_eq "units after the polkit checks" "$(active VESTRAL.service CorvantisSvc.service)" "active active"
    # The package owns the units: cvsvc --uninstall refuses before it stops anything.
    if inside "$prefix/cvsvc" --uninstall >"$log/uninstall.log" 2>&1; then
        fail "cvsvc --uninstall succeeded on the packaged units"
    fi
    grep -q 'Debian package' "$log/uninstall.log" || { cat "$log/uninstall.log" >&2; fail "cvsvc --uninstall did not say why"; }
    expect_eq "units after cvsvc --uninstall" "$(active VESTRAL.service CorvantisSvc.service)" "active active"
    refused || fail "protection is off after the refused uninstall"

    step "kill -9 of vestrald takes the service down with it; both come back"
    driver_pid=$(main_pid VESTRAL) service_pid=$(main_pid CorvantisSvc)
    inside bash -c "kill -KILL $driver_pid"
    wait_for "CorvantisSvc still reports running without its driver" 5 \
        '! systemctl is-active -q CorvantisSvc.service'
    wait_for "the units did not come back" 30 \
        'systemctl is-active -q VESTRAL.service && systemctl is-active -q CorvantisSvc.service'
    [ "$(main_pid CorvantisSvc)" != "$service_pid" ] || fail "CorvantisSvc was not restarted"
    refused || fail "protection did not come back with the driver"

    step "kill -9 of cvsvc restarts the service alone"
    driver_pid=$(main_pid VESTRAL) service_pid=$(main_pid CorvantisSvc)
    inside bash -c "kill -KILL $service_pid"
    wait_for "CorvantisSvc did not come back" 30 \
        "systemctl is-active -q CorvantisSvc.service && [ \"\$(systemctl show -p MainPID --value CorvantisSvc)\" != $service_pid ]"
    expect_eq "the driver after cvsvc's end" "$(main_pid VESTRAL)" "$driver_pid"
    refused || fail "protection did not come back with the service"

    step "Debug output stays out of the journal"
    debug=$(inside journalctl -q -u VESTRAL.service -u CorvantisSvc.service PRIORITY=7 -o cat || true)
    [ -z "$debug" ] || fail "debug output in the journal: $debug"

    step "Many machines: journal-upload to a journal-remote on 127.0.0.1"
    logged collector.log systemd-run --unit=corvantis-collector --property=Type=simple \
        /lib/systemd/systemd-journal-remote --listen-http=127.0.0.1:19532 --split-mode=none \
        --output=/var/tmp/collected.journal
    wait_for "journal-remote does not listen" 20 'exec 3<>/dev/tcp/127.0.0.1/19532'
    logged upload.log timeout 60 /lib/systemd/systemd-journal-upload --url=http://127.0.0.1:19532 \
        --save-state=/var/tmp/upload.state --follow=no
    logged collector-stop.log systemctl stop corvantis-collector.service
    logged collected.log journalctl --file=/var/tmp/collected.journal -q -t corvantis \
        CORVANTIS_OPERATION=denied -o export
    for field in CORVANTIS_PROCESS=head CORVANTIS_PATH=/srv/reports/q3.txt CORVANTIS_TAG; do
        grep -q "^$field" "$log/collected.log" || fail "the collected journal lacks $field"
    done

    step "Upgrade to $v2: the service restarts"
    service_pid=$(main_pid CorvantisSvc)
    logged upgrade.log apt-get install -y "/root/debs/$(basename "$deb2")"
    wait_for "the units did not come back after the upgrade" 30 \
        'systemctl is-active -q VESTRAL.service && systemctl is-active -q CorvantisSvc.service'
    [ "$(main_pid CorvantisSvc)" != "$service_pid" ] || fail "the upgrade did not restart CorvantisSvc"
    refused || fail "protection is off after the upgrade"

    step "Remove: the units stop, nothing is left running or starting"
    logged remove.log apt-get remove -y corvantis
    expect_eq "units after the removal" "$(active VESTRAL.service CorvantisSvc.service || true)" \
        "inactive inactive"
    for left in /run/vestral /run/corvantis /dev/shm/vestral-togui; do
        ! inside test -e "$left" || fail "the removal left $left"
    done
    # The autostart entries are configuration files and stay; their TryExec= keeps them idle.
    for entry in /etc/xdg/autostart/corvantis.desktop /etc/xdg/autostart/cvprompt-agent.desktop; do
        program=$(sed -n 's/^TryExec=//p' "$root$entry")
        [ -n "$program" ] || fail "$entry has no TryExec="
        ! inside test -e "$program" || fail "$entry would still start $program"
    done
    inside head -c 1 /srv/reports/q3.txt >/dev/null || fail "the file is still refused after the removal"

    step "Purge"
    logged purge.log apt-get purge -y corvantis
    expect_eq "status after the purge" "$(inside dpkg-query -W -f='${db:Status-Abbrev}' corvantis 2>/dev/null || true)" ""
    ! inside test -e "$prefix" || fail "the purge left $prefix"
    ! inside getent group corvantis >/dev/null || fail "the purge left the group"
    exit 0
fi

# ---- Outside: preconditions, the packages, the root -------------------------------------------
[ $# -eq 2 ] || fail "usage: $0 SOURCE_DIR WORK_DIR"
top=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, loop devices, systemd-nspawn)"
for tool in debootstrap systemd-nspawn nsenter losetup mkfs.ext4 dpkg-deb cpack chroot unshare wget; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done
unshare --mount --propagation private true 2>/dev/null ||
    skip "cannot make a private mount namespace here"
[ -e /dev/loop-control ] && losetup --find >/dev/null 2>&1 || skip "no loop devices here"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || skip "this machine's release has no code name for debootstrap"
mirror=${CORVANTIS_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(ORIGIN)' \
    'Identifier: Packages' | awk -v c="$codename" '$2 == c && $3 == "Debian" { print $1; exit }')}
[ -n "$mirror" ] || skip "apt knows no Debian mirror for $codename"
mirror=${mirror%/}
wget -q --spider "$mirror/dists/$codename/InRelease" || skip "the Debian mirror $mirror cannot be reached"

step "Building the package twice, the second time with a higher version"
debs=$work/systemd-debs
mkdir -p "$debs"
rm -f "$debs"/*.deb
deb=$(CORVANTIS_PACKAGE_BUILD="$work/build" CORVANTIS_PACKAGE_VERSION='' "$top/scripts/package")
v1=$(dpkg-deb -f "$deb" Version)
cp "$deb" "$debs/"
deb1=$debs/$(basename "$deb")
deb=$(CORVANTIS_PACKAGE_BUILD="$work/build" CORVANTIS_PACKAGE_VERSION="$v1+1" "$top/scripts/package")
cp "$deb" "$debs/"
deb2=$debs/$(basename "$deb")

cache=$work/cache
tarball=$cache/$codename-systemd.tar
archives=$cache/systemd-archives
mkdir -p "$archives"
if [ ! -s "$tarball" ]; then
    step "debootstrap $codename (minbase with systemd) from $mirror, kept as $tarball"
    rm -rf "$work/bootstrap-systemd"
    unshare --mount --propagation private \
        debootstrap --variant=minbase \
        --include=systemd,systemd-sysv,dbus,polkitd,libpam-systemd,systemd-journal-remote \
        "$codename" "$work/bootstrap-systemd" "$mirror" >"$work/debootstrap-systemd.log" 2>&1 ||
        { tail -20 "$work/debootstrap-systemd.log" >&2; fail "debootstrap"; }
    tar --numeric-owner -C "$work/bootstrap-systemd" -cf "$tarball.new" .
    mv "$tarball.new" "$tarball"
    rm -rf "$work/bootstrap-systemd"
fi

run=$work/systemd
rm -rf "$run"
mkdir -p "$run"
image=$run/root.img
truncate -s 3G "$image"
mkfs.ext4 -q -F "$image"

if unshare --mount --propagation private "$0" --in-namespace "$run" "$image" "$tarball" \
    "$archives" "$deb1" "$deb2"; then
    rm -rf "$run"
    echo "The package runs under systemd: installs, protects, restarts, upgrades, removes, purges."
else
    status=$?
    rm -f "$image"
    [ "$status" = 77 ] && exit 77
    fail "the logs are kept for a look: $run/logs"
fi
