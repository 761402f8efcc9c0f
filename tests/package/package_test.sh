#!/usr/bin/env bash
# The Debian package in a clean Debian root. Builds the package twice with scripts/package (the
# project's version, then a higher one), runs lintian on it, and in a fresh debootstrap root
# (minbase, the machine's release, from apt's Debian mirror) with the package's dependencies:
#   1. as in a chroot without systemd: installs it with apt, checks its files, the group, the
#      conffiles and the units (systemd-analyze verify), upgrades it, removes it and purges it;
#      after the purge the root is as it was before the installation;
#   2. as where systemd runs (a systemctl that records its calls): the same steps start both
#      services, restart them once on the upgrade, stop them on the removal, and cvsvc starts
#      and stops the packaged units.
# The debootstrap tarball and the downloaded packages are kept under WORK_DIR/cache.
# Usage: package_test.sh SOURCE_DIR WORK_DIR. Needs root; exits 77 (skipped) with the reason
# where the tools cannot work.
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

# ---- Inside a private mount namespace: everything that runs in the root ----------------------
if [ "${1:-}" = --in-root ]; then
    root=$2 work=$3 deb1=$4 deb2=$5 cache=$6
    v1=$(dpkg-deb -f "$deb1" Version)
    v2=$(dpkg-deb -f "$deb2" Version)
    prefix=/opt/corvantis
    units=(VESTRAL.service CorvantisSvc.service)
    path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

    # What a root needs running in it; all of it goes away with this namespace.
    mount -t proc proc "$root/proc"
    mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
    mount -t tmpfs -o mode=0755 tmpfs "$root/run"
    mkdir -m 1777 "$root/run/lock"

    in_root() {
        chroot "$root" env -i PATH="$path" DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"
    }
    # Runs a command in the root, keeping its output in WORK_DIR/LOG; shows it when it fails.
    logged() {
        local log=$work/$1
        shift
        if ! in_root "$@" >"$log" 2>&1 </dev/null; then
            cat "$log" >&2
            fail "$* (see $log)"
        fi
    }
    status() { in_root dpkg-query -W -f='${db:Status-Abbrev}${Version}' corvantis 2>/dev/null || true; }
    mode() { in_root stat -c '%U:%G %a' "$1"; }
    expect_eq() { [ "$2" = "$3" ] || fail "$1: expected '$3', found '$2'"; }

    # Every file and folder of the root with its type, mode, owner and checksum, but for what
    # apt and dpkg keep about their own work (their database, caches and logs) and what never
    # lasts (/proc, /dev, /run, /tmp). The backups that groupadd, useradd and their removals
    # make of the account files (/etc/group-, /etc/gshadow-, /etc/passwd-, /etc/shadow-) hold the
    # accounts of the step before: only their presence counts.
    snapshot() {
        local pruned=(/proc /sys /dev /run /tmp /var/lib/dpkg /var/lib/apt /var/cache/apt
                      /var/cache/debconf /var/log)
        local expr=()
        for p in "${pruned[@]}"; do expr+=(-path "$p" -o); done
        unset 'expr[${#expr[@]}-1]'
        {
            in_root find / -xdev \( "${expr[@]}" \) -prune -o -printf '%y %m %u:%g %p\n'
            in_root find / -xdev \( "${expr[@]}" \) -prune -o -type f \
                ! -path /etc/group- ! -path /etc/gshadow- ! -path /etc/passwd- \
                ! -path /etc/shadow- -exec md5sum {} +
        } | LC_ALL=C sort >"$1"
    }
    # dpkg takes away the folders a package shipped once they are empty: /opt too, which
    # base-files makes but does not ship, when nothing else is in it. That is not ours to keep.
    nothing_left() {
        local after=$work/after-$1.txt
        snapshot "$after"
        if ! diff -u <(grep -v -x 'd 755 root:root /opt' "$work/before.txt") \
            <(grep -v -x 'd 755 root:root /opt' "$after") >"$work/left-$1.diff"; then
            cat "$work/left-$1.diff" >&2
            fail "the purge left the root changed (see $work/left-$1.diff)"
        fi
        expect_eq "status after purge" "$(status)" ""
        ! in_root getent group corvantis >/dev/null || fail "group corvantis is left"
        ! in_root getent passwd corvantis-log >/dev/null || fail "account corvantis-log is left"
        local found
        found=$(in_root find / -xdev \( -path /proc -o -path /tmp -o -path /var/log \) -prune \
            -o \( -iname '*corvantis*' -o -iname '*vestral*' \) -print)
        [ -z "$found" ] || fail "left after the purge: $found"
    }

    # The checks after an installation or an upgrade to version $1.
    check_installed() {
        expect_eq "status" "$(status)" "ii $1"
        for f in cvsvc vestrald corvantis cvprompt corvantis-mail-test libvestral.so \
            corvantis.svg Corvantis.ini; do
            [ -f "$root$prefix/$f" ] || fail "$prefix/$f is missing"
        done
        for f in /lib/systemd/system/VESTRAL.service /lib/systemd/system/CorvantisSvc.service \
            /usr/share/applications/corvantis.desktop /etc/xdg/autostart/corvantis.desktop \
            /etc/xdg/autostart/cvprompt-agent.desktop \
            /usr/share/polkit-1/rules.d/50-corvantis.rules \
            /usr/share/doc/corvantis/copyright /usr/share/doc/corvantis/changelog.gz; do
            [ -f "$root$f" ] || fail "$f is missing"
        done
        grep -qx "Exec=$prefix/corvantis" "$root/usr/share/applications/corvantis.desktop" ||
            fail "the desktop entry does not start $prefix/corvantis"
        # Entries that outlive a removal (the autostart ones are configuration files) start
        # nothing once their program is gone.
        for entry in /usr/share/applications/corvantis.desktop:corvantis \
            /etc/xdg/autostart/corvantis.desktop:corvantis \
            /etc/xdg/autostart/cvprompt-agent.desktop:cvprompt; do
            grep -qx "TryExec=$prefix/${entry#*:}" "$root${entry%:*}" ||
                fail "${entry%:*} has no TryExec=$prefix/${entry#*:}"
        done
        # Unpacked exactly as packed (Corvantis.ini aside, which the test changes).
        local verify
        verify=$(in_root dpkg --verify corvantis | grep -v " $prefix/Corvantis.ini\$" || true)
        [ -z "$verify" ] || fail "dpkg --verify: $verify"
        local conffiles
        conffiles=$(in_root dpkg-query -W -f='${Conffiles}' corvantis | awk 'NF { print $1 }' |
            sort | paste -s -d ' ')
        expect_eq "conffiles" "$conffiles" \
            "/etc/xdg/autostart/corvantis.desktop /etc/xdg/autostart/cvprompt-agent.desktop $prefix/Corvantis.ini"

        local gid
        gid=$(in_root getent group corvantis | cut -d: -f3) || fail "no group corvantis"
        [ "$gid" -lt 1000 ] || fail "corvantis is not a system group (gid $gid)"
        expect_eq "mode of Corvantis.ini" "$(mode $prefix/Corvantis.ini)" "root:corvantis 660"
        # The log account: a system account without a login, in the group, owning WarnLog.
        local account
        account=$(in_root getent passwd corvantis-log) || fail "no account corvantis-log"
        [ "$(echo "$account" | cut -d: -f3)" -lt 1000 ] ||
            fail "corvantis-log is not a system account ($account)"
        expect_eq "group of corvantis-log" "$(echo "$account" | cut -d: -f4)" "$gid"
        expect_eq "shell of corvantis-log" "$(echo "$account" | cut -d: -f7)" "/usr/sbin/nologin"
        expect_eq "mode of WarnLog" "$(mode $prefix/WarnLog)" "corvantis-log:corvantis 750"
        for unit in "${units[@]}"; do
            [ -L "$root/etc/systemd/system/multi-user.target.wants/$unit" ] ||
                fail "$unit is not enabled"
        done
        # The driver wants the service: a driver restarted by systemd brings it back.
        [ -L "$root/etc/systemd/system/VESTRAL.service.wants/CorvantisSvc.service" ] ||
            fail "VESTRAL.service does not want CorvantisSvc.service"

        # The programs find their libraries: libvestral.so beside them through $ORIGIN, the rest
        # from the dependencies.
        for f in cvsvc vestrald corvantis cvprompt corvantis-mail-test; do
            local libs
            libs=$(in_root ldd "$prefix/$f")
            if grep -q 'not found' <<<"$libs"; then
                fail "$f: $(grep 'not found' <<<"$libs")"
            fi
        done
        grep -q "libvestral.so => $prefix/libvestral.so" <<<"$(in_root ldd $prefix/cvsvc)" ||
            fail "cvsvc does not load $prefix/libvestral.so"
        logged help.log "$prefix/cvsvc" --help
        logged help.log "$prefix/vestrald" --help
        logged help.log env QT_QPA_PLATFORM=offscreen "$prefix/cvprompt" --help

        # systemd's own checker, the root's systemd-analyze on the installed units.
        logged verify.log systemd-analyze verify --man=no /lib/systemd/system/VESTRAL.service \
            /lib/systemd/system/CorvantisSvc.service
        if grep -E 'VESTRAL|CorvantisSvc|vestrald|cvsvc' "$work/verify.log"; then
            fail "systemd-analyze verify complains about the units"
        fi
        # cvsvc sees the packaged units as installed and writes none of its own.
        logged cvsvc-install.log env CORVANTIS_SCM=systemd "$prefix/cvsvc" --install
        for unit in "${units[@]}"; do
            [ ! -e "$root/etc/systemd/system/$unit" ] || fail "cvsvc --install wrote $unit"
        done
    }

    # Changes what an upgrade and a removal must keep: a protected item, the settings file
    # itself and a day's warning log. The log folder and the log are as earlier versions left
    # them (root's, the folder writable by the group): the upgrade hands both to the log account.
    use_the_system() {
        printf '/SRV/REPORTS/*=CAT:\n' >>"$root$prefix/Corvantis.ini"
        printf '10:15:02, Operation denied: Process head tried to access file /srv/reports/q3.txt.\r\n' \
            >"$root$prefix/WarnLog/CVLOG-2026-01-02.txt"
        in_root chown root:corvantis "$prefix/WarnLog"
        in_root chmod 0775 "$prefix/WarnLog"
        in_root chown root:root "$prefix/WarnLog/CVLOG-2026-01-02.txt"
        in_root chmod 0600 "$prefix/WarnLog/CVLOG-2026-01-02.txt"
        md5sum <"$root$prefix/Corvantis.ini" >"$work/ini.md5"
    }
    check_log_handed_over() {
        expect_eq "mode of the earlier log after the upgrade" \
            "$(mode $prefix/WarnLog/CVLOG-2026-01-02.txt)" "corvantis-log:corvantis 640"
    }
    check_kept() {
        md5sum <"$root$prefix/Corvantis.ini" | cmp -s - "$work/ini.md5" ||
            fail "$1 changed Corvantis.ini"
        grep -qx '/SRV/REPORTS/\*=CAT:' "$root$prefix/Corvantis.ini" || fail "$1 lost the item"
        [ -s "$root$prefix/WarnLog/CVLOG-2026-01-02.txt" ] || fail "$1 lost the warning log"
        ! ls "$root$prefix"/Corvantis.ini.dpkg-* >/dev/null 2>&1 || fail "$1 left a dpkg copy"
    }

    step "The package's dependencies and systemd in the root (before the installation)"
    cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
    logged apt-update.log apt-get update
    # What apt installs along with the package (its recommendations too) is there before the
    # snapshot: the purge takes away the package, not what it brought in.
    recommends=$(dpkg-deb -f "$deb1" Recommends)
    logged dependencies.log apt-get satisfy -y --no-install-recommends \
        "$(dpkg-deb -f "$deb1" Depends)${recommends:+, $recommends}, systemd"
    rm -f "$cache"/archives/*.deb
    cp "$root"/var/cache/apt/archives/*.deb "$cache/archives/"
    mkdir -p "$root/tmp/debs"
    cp "$deb1" "$deb2" "$root/tmp/debs/"
    in_root1=/tmp/debs/$(basename "$deb1")
    in_root2=/tmp/debs/$(basename "$deb2")
    snapshot "$work/before.txt"

    step "Round 1, a chroot without systemd: install $v1"
    logged install.log apt-get install -y "$in_root1"
    [ "$(grep -c 'usermod -aG corvantis' "$work/install.log")" = 1 ] ||
        fail "the installation did not say once how to add a user to the group"
    check_installed "$v1"
    use_the_system

    step "Round 1: upgrade to $v2"
    logged upgrade.log apt-get install -y "$in_root2"
    check_installed "$v2"
    check_kept "the upgrade"
    check_log_handed_over
    ! grep -q 'usermod -aG corvantis' "$work/upgrade.log" || fail "the upgrade repeated the hint"

    step "Round 1: remove"
    logged remove.log apt-get remove -y corvantis
    expect_eq "status after removal" "$(status)" "rc $v2"
    for f in $prefix/cvsvc $prefix/libvestral.so /lib/systemd/system/CorvantisSvc.service \
        /usr/share/applications/corvantis.desktop; do
        [ ! -e "$root$f" ] || fail "the removal left $f"
    done
    check_kept "the removal"
    in_root getent group corvantis >/dev/null || fail "the removal took the group"

    step "Round 1: purge"
    logged purge.log apt-get purge -y corvantis
    nothing_left 1

    # ---- Round 2: as where systemd runs -------------------------------------------------------
    # systemd's systemctl gives way, in this namespace only, to one that records each call and
    # keeps which units run; is-enabled answers from the links that deb-systemd-helper makes.
    mkdir -p "$root/run/systemd/system" "$root/run/fake-systemd"
    cat >"$root/run/fake-systemd/systemctl" <<'EOF'
#!/bin/sh
state=/run/fake-systemd
echo "$*" >>"$state/calls"
# Work on unit files alone (deb-systemd-helper's presets) needs no running systemd.
case " $* " in *" --root="*) exec "$state/systemctl.real" "$@" ;; esac
verb=
for arg; do
    case $arg in
    -*) ;;
    *.service)
        case $verb in
        start | restart) touch "$state/$arg.active" ;;
        stop) rm -f "$state/$arg.active" ;;
        is-active) [ -e "$state/$arg.active" ] || exit 3 ;;
        is-enabled)
            [ -e "/etc/systemd/system/multi-user.target.wants/$arg" ] || { echo disabled; exit 1; }
            echo enabled ;;
        show) if [ -e "$state/$arg.active" ]; then echo active; else echo inactive; fi ;;
        esac ;;
    *) [ -n "$verb" ] || verb=$arg ;;
    esac
done
exit 0
EOF
    chmod 0755 "$root/run/fake-systemd/systemctl"
    systemctl=$root/usr/bin/systemctl
    if [ ! -f "$systemctl" ] || [ -L "$systemctl" ]; then
        fail "no systemctl in the root"
    fi
    cp "$systemctl" "$root/run/fake-systemd/systemctl.real"
    mount --bind "$root/run/fake-systemd/systemctl" "$systemctl"
    # The calls that start or stop services since the last look, one per line (not the
    # questions, the reloads, nor deb-systemd-helper's work on unit files).
    calls() {
        grep -v -E '(^| )(is-enabled|is-active|show|daemon-reload)( |$)|--root=' "$root/run/fake-systemd/calls" 2>/dev/null |
            sed 's/^--quiet //; s/--system //' || true
        : >"$root/run/fake-systemd/calls"
    }
    expect_calls() {
        local seen
        seen=$(calls)
        [ "$seen" = "$2" ] || fail "$1: systemctl was called with
$seen
expected
$2"
    }

    step "Round 2, systemd running: install $v1 starts both services"
    logged install2.log apt-get install -y "$in_root1"
    expect_calls "installation" "start VESTRAL.service CorvantisSvc.service"
    logged cvsvc-stop.log "$prefix/cvsvc" --stop
    logged cvsvc-start.log "$prefix/cvsvc" --start
    expect_calls "cvsvc --stop, --start" "stop --no-block CorvantisSvc.service
start --no-block CorvantisSvc.service"
    use_the_system

    step "Round 2: the upgrade to $v2 restarts the services once"
    logged upgrade2.log apt-get install -y "$in_root2"
    expect_calls "upgrade" "stop CorvantisSvc.service VESTRAL.service
start VESTRAL.service CorvantisSvc.service"
    check_kept "the upgrade"
    check_log_handed_over

    step "Round 2: remove stops them, purge"
    logged remove2.log apt-get remove -y corvantis
    expect_calls "removal" "stop CorvantisSvc.service VESTRAL.service"
    check_kept "the removal"
    logged purge2.log apt-get purge -y corvantis
    expect_calls "purge" ""
    umount "$systemctl"
    nothing_left 2
    exit 0
fi

# ---- Outside: preconditions, the packages, lintian, the root ----------------------------------
[ $# -eq 2 ] || fail "usage: $0 SOURCE_DIR WORK_DIR"
top=$(cd "$1" && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)

[ "$(id -u)" -eq 0 ] || skip "needs root (debootstrap, chroot and dpkg in a clean root)"
for tool in debootstrap lintian dpkg-deb dpkg-shlibdeps cpack chroot unshare setpriv wget; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
done
unshare --mount --propagation private true 2>/dev/null ||
    skip "cannot make a private mount namespace here"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || skip "this machine's release has no code name for debootstrap"
mirror=${CORVANTIS_DEBIAN_MIRROR:-$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(ORIGIN)' \
    'Identifier: Packages' | awk -v c="$codename" '$2 == c && $3 == "Debian" { print $1; exit }')}
[ -n "$mirror" ] || skip "apt knows no Debian mirror for $codename"
mirror=${mirror%/}

step "Building the package twice, the second time with a higher version"
mkdir -p "$work/debs"
rm -f "$work"/debs/*.deb
deb=$(CORVANTIS_PACKAGE_BUILD="$work/build" CORVANTIS_PACKAGE_VERSION='' "$top/scripts/package")
v1=$(dpkg-deb -f "$deb" Version)
cp "$deb" "$work/debs/"
deb1=$work/debs/$(basename "$deb")
deb=$(CORVANTIS_PACKAGE_BUILD="$work/build" CORVANTIS_PACKAGE_VERSION="$v1+1" "$top/scripts/package")
cp "$deb" "$work/debs/"
deb2=$work/debs/$(basename "$deb")
dpkg --compare-versions "$(dpkg-deb -f "$deb2" Version)" gt "$v1" || fail "no higher version"
[ "$(dpkg-deb -f "$deb1" Recommends)" = polkitd ] ||
    fail "the package does not recommend polkitd (the group's polkit rule needs it)"

step "lintian $(basename "$deb1")"
lintian_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/nonexistent)
"${lintian_as[@]}" test -r "$deb1" || lintian_as=()
"${lintian_as[@]}" lintian --fail-on error "$deb1" || fail "lintian reports errors"

cache=$work/cache
base=$cache/$codename-minbase.tar
mkdir -p "$cache/archives"
if [ ! -s "$base" ]; then
    wget -q --spider "$mirror/dists/$codename/InRelease" ||
        skip "the Debian mirror $mirror cannot be reached"
    step "debootstrap $codename (minbase) from $mirror, kept as $base"
    rm -rf "$work/bootstrap"
    unshare --mount --propagation private \
        debootstrap --variant=minbase "$codename" "$work/bootstrap" "$mirror" \
        >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log" >&2; fail "debootstrap"; }
    tar --numeric-owner -C "$work/bootstrap" -cf "$base.new" .
    mv "$base.new" "$base"
    rm -rf "$work/bootstrap"
fi

root=$work/root
# A root is only ever mounted on inside the test's own namespace, which is gone by now.
remove_root() {
    if findmnt -rn -o TARGET | grep -q "^$root\(/\|\$\)"; then
        fail "something is mounted under $root"
    fi
    rm -rf "$root"
}
remove_root
mkdir "$root"
tar --numeric-owner -C "$root" -xpf "$base"

if unshare --mount --propagation private "$0" --in-root "$root" "$work" "$deb1" "$deb2" "$cache"; then
    remove_root
    echo "The package installs, upgrades, removes and purges cleanly."
else
    fail "the root is kept for a look: $root"
fi
