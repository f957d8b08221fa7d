# Shared by the test network scripts: sourced, not run.
# shellcheck shell=bash

# Exit code CTest treats as "skipped" (SKIP_RETURN_CODE 77).
readonly SKIP=77

skip() {
    echo "SKIPPED: $*" >&2
    exit "$SKIP"
}

die() {
    echo "test network: $*" >&2
    exit 1
}

faketime_library() {
    local lib
    for lib in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
        [ -e "$lib" ] && { echo "$lib"; return; }
    done
    echo /nonexistent/libfaketime.so.1
}

# wsdd under Debian's own Python: its "env python3" line may find another one.
wsdd_command() {
    echo /usr/bin/python3 "$(command -v wsdd)"
}

postgres_bindir() {
    ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1
}

# Reasons this machine cannot host the network; empty when it can.
test_network_unavailable() {
    if [ "$(id -u)" != 0 ]; then
        echo "needs root to create network namespaces (running as uid $(id -u))"
        return
    fi
    local tool
    for tool in ip unshare mount timeout setpriv nmbd smbd smbtree testparm wsdd wsdd2 psql; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "needs '$tool' (packages iproute2, util-linux, samba, smbclient, wsdd, wsdd2, postgresql)"
            return
        }
    done
    [ -x /usr/bin/python3 ] || {
        echo "needs /usr/bin/python3 (package python3)"
        return
    }
    [ -e "$(faketime_library)" ] || {
        echo "needs libfaketime (package libfaketime)"
        return
    }
    local bindir
    bindir=$(postgres_bindir)
    [ -n "$bindir" ] && [ -x "$bindir/initdb" ] && [ -x "$bindir/postgres" ] || {
        echo "needs PostgreSQL server binaries under /usr/lib/postgresql/*/bin (package postgresql)"
        return
    }
    id postgres >/dev/null 2>&1 || {
        echo "needs a 'postgres' user to run the PostgreSQL server as"
        return
    }
}

# Resolves a state argument: either the state directory itself or a file
# holding its path (what the CTest fixture passes around).
resolve_state_dir() {
    local arg=$1
    if [ -d "$arg" ]; then
        echo "$arg"
    elif [ -f "$arg" ]; then
        head -n1 "$arg"
    else
        echo ""
    fi
}

# A state argument whose file says the network was skipped: exits 77 with the reason.
skip_if_not_started() {
    local arg=$1
    if [ -f "$arg" ] && head -n1 "$arg" | grep -q '^skip: '; then
        skip "the test network was not started: $(head -n1 "$arg" | cut -c7-)"
    fi
}

# Loads network.env of a state argument into STATE and the variables it sets,
# or exits: 77 when this machine cannot host the network, 1 otherwise.
load_state() {
    local arg=$1 reason
    skip_if_not_started "$arg"
    STATE=$(resolve_state_dir "$arg")
    if [ -z "$STATE" ] || [ ! -f "$STATE/network.env" ]; then
        reason=$(test_network_unavailable)
        [ -n "$reason" ] && skip "the test network cannot run here: $reason"
        die "no test network at '$arg' (expected the state that start-network.sh wrote; is the test_network fixture set up?)"
    fi
    . "$STATE/network.env"
}

now_us() { echo "${EPOCHREALTIME/./}"; }

# A reference client's tally of what it should find, the lines of FILE: expected, found,
# missing, and time_to_all (milliseconds since $began once every expected line came).
reference_expect() {
    declare -gA expected=() found=()
    local line
    while read -r line; do
        [ -n "$line" ] && expected[$line]=1
    done < <(cat "$1" 2>/dev/null)
    missing=${#expected[@]}
    time_to_all=""
}

# Notes ENTRY as found; false once every expected line came and the client stops then
# (--time-to-all).
reference_saw() {
    [ -z "${found[$1]:-}" ] || return 0
    found[$1]=1
    [ -n "${expected[$1]:-}" ] || return 0
    missing=$((missing - 1))
    [ "$missing" = 0 ] || return 0
    time_to_all=$((($(now_us) - began) / 1000))
    [ -z "$until_all" ]
}

# On stderr, how long until every expected line came, or what is missing (NOTE added to the
# time); then the time alone (--time-to-all; exit status 1 when some never came) or every line
# found, sorted.
reference_report() {
    local note=$1 e
    if [ -n "$time_to_all" ]; then
        echo "time-to-all: $time_to_all ms$note" >&2
    else
        echo "time-to-all: never within ${seconds}s$note; missing: $(for e in "${!expected[@]}"; do
            [ -n "${found[$e]:-}" ] || printf '%s; ' "$e"
        done)" >&2
    fi
    if [ -n "$until_all" ]; then
        [ -n "$time_to_all" ] || return 1
        echo "$time_to_all"
    else
        for e in "${!found[@]}"; do echo "$e"; done | sort -u
    fi
}

# The reference clients' arguments, "STATE_DIR|STATE_FILE [SECONDS] [--time-to-all]": loads the
# state and sets seconds (DEFAULT_SECONDS unless given) and until_all (set by --time-to-all).
# Usage: reference_client_args NAME DEFAULT_SECONDS "$@"
reference_client_args() {
    local name=$1 arg
    local -a rest=()
    seconds=$2
    until_all=""
    shift 2
    for arg in "$@"; do
        case $arg in
        --time-to-all) until_all=1 ;;
        *) rest+=("$arg") ;;
        esac
    done
    [ ${#rest[@]} -ge 1 ] || die "usage: $name STATE_DIR|STATE_FILE [SECONDS] [--time-to-all]"
    load_state "${rest[0]}"
    [ ${#rest[@]} -lt 2 ] || seconds=${rest[1]}
    [[ $seconds =~ ^[0-9]+$ ]] || die "SECONDS must be a whole number, not '$seconds'"
}

# Every namespace of a network: the hub, the fixed hosts, the hosts added later.
network_namespaces() {
    local state=$1
    . "$state/network.env"
    echo "$HUB"
    awk '{ print $3 }' "$state/hosts.txt" "$state/added.txt" 2>/dev/null
}

# True while a PID lives in one of the given namespaces, so that a PID reused
# by an unrelated process after the daemon exited is never hit.
pid_in_netns() {
    local pid=$1 ns
    shift
    [ -d "/proc/$pid" ] || return 1
    ns=$(ip netns identify "$pid" 2>/dev/null) || return 1
    [ -n "$ns" ] || return 1
    local want
    for want in "$@"; do
        [ "$ns" = "$want" ] && return 0
    done
    return 1
}

# Ends the listed PIDs (those still in one of the namespaces), TERM first.
# Usage: stop_pids "NS..." PID...
stop_pids() {
    local namespaces=$1 pid live round
    shift
    for round in TERM KILL; do
        for pid in "$@"; do
            # shellcheck disable=SC2086
            pid_in_netns "$pid" $namespaces || continue
            [ "$round" = TERM ] || echo "test network: $(cat "/proc/$pid/comm" 2>/dev/null) (PID $pid) outlived SIGTERM" >&2
            kill "-$round" "$pid" 2>/dev/null
        done
        for _ in $(seq 40); do
            live=""
            for pid in "$@"; do
                # shellcheck disable=SC2086
                pid_in_netns "$pid" $namespaces && { live=1; break; }
            done
            [ -z "$live" ] && return 0
            sleep 0.1
        done
    done
    return 0
}

# Adds one host namespace to the bridge: a veth pair whose hub end is
# "p<last octet>" on br0 and whose host end is eth0 with ADDR/24 and an IPv6
# link-local address usable at once (no duplicate address detection).
# Usage: join_bridge HUB NS ADDR
join_bridge() {
    local hub=$1 ns=$2 addr=$3
    local port="p${addr##*.}"
    ip netns exec "$ns" sh -c '
        sysctl -qw net.ipv6.conf.all.disable_ipv6=0 net.ipv6.conf.default.disable_ipv6=0 \
            net.ipv6.conf.all.accept_dad=0 net.ipv6.conf.default.accept_dad=0 \
            net.ipv6.conf.all.dad_transmits=0 net.ipv6.conf.default.dad_transmits=0' >/dev/null ||
        return 1
    ip -n "$hub" link add "$port" type veth peer name eth0 netns "$ns" || return 1
    ip -n "$hub" link set "$port" master br0 up || return 1
    ip -n "$ns" link set lo up || return 1
    ip -n "$ns" addr add "$addr/24" dev eth0 || return 1
    ip -n "$ns" link set eth0 up || return 1
}

# The tools DNS-SD hosts and the reference browser need; empty when all are there.
dnssd_tools_missing() {
    local tool
    for tool in avahi-daemon avahi-browse dbus-daemon dbus-send stdbuf; do
        command -v "$tool" >/dev/null 2>&1 || {
            echo "needs '$tool' (packages avahi-daemon, avahi-utils, dbus, coreutils) for the DNS-SD hosts"
            return
        }
    done
}

# avahi-daemon's file for one host: IPv4 on eth0 only, no wide area, no HINFO
# or workstation records, so that what it announces is its A record (when
# PUBLISH is yes) and its service files. The object and cache limits are
# raised so that a flood of instances (hostile-mdns.py's thousand: 2,000 to
# resolve) does not starve avahi-browse of the others ("Too many objects").
# Usage: avahi_daemon_conf HOSTNAME DBUS(yes|no) PUBLISH(yes|no)
avahi_daemon_conf() {
    cat <<EOF2
[server]
host-name=$1
domain-name=local
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=$2
ratelimit-interval-usec=1000000
ratelimit-burst=1000
objects-per-client-max=16384
cache-entries-max=16384

[wide-area]
enable-wide-area=no

[publish]
publish-addresses=$3
publish-hinfo=no
publish-workstation=no
publish-domain=no
publish-aaaa-on-ipv4=no
publish-a-on-ipv6=no

[reflector]
enable-reflector=no
EOF2
}

# A private system bus at SOCKET, reached only through DBUS_SYSTEM_BUS_ADDRESS.
# Only root runs on it (avahi-daemon, smbd, avahi-browse), so all is allowed.
dbus_daemon_conf() {
    cat <<EOF2
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF2
}

# Starts COMMAND in the background in namespace NS and in a mount namespace of
# its own: /run is an empty tmpfs there (avahi-daemon's compiled-in
# /run/avahi-daemon is made by systemd, so it does not exist to mount over,
# and the machine's own bus socket is out of reach) and DIR/services is
# /etc/avahi/services. Output goes to LOG; the PID is left in SPAWNED_PID.
# Usage: spawn_avahi_ns NS DIR LOG COMMAND [ARG]...
spawn_avahi_ns() {
    local ns=$1 dir=$2 log=$3
    shift 3
    (
        exec ip netns exec "$ns" unshare -m --propagation private sh -c '
            dir=$1; shift
            mount -t tmpfs -o mode=0755 tmpfs /run || exit 1
            mkdir /run/avahi-daemon || exit 1
            mount --bind "$dir/services" /etc/avahi/services || exit 1
            exec "$@"' sh "$dir" "$@"
    ) </dev/null >"$log" 2>&1 &
    SPAWNED_PID=$!
}

# Waits up to SECONDS (default 5) for a socket file to appear.
wait_for_socket() {
    for _ in $(seq $((${2:-5} * 20))); do
        [ -S "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# A private D-Bus and avahi-daemon in namespace NS (the client's) for
# avahi-browse; the software under test needs neither. Files and logs in DIR.
# Sets AVAHI_CLIENT_PIDS ("DBUS AVAHI") and AVAHI_CLIENT_BUS (the value of
# DBUS_SYSTEM_BUS_ADDRESS); returns 1 when avahi-daemon is not on the bus
# within 10 s (the PIDs are set all the same, for stop_pids).
avahi_client_start() {
    local ns=$1 dir=$2 dbus_pid
    mkdir -p "$dir/services"
    AVAHI_CLIENT_BUS=unix:path=$dir/bus
    dbus_daemon_conf "$dir/bus" >"$dir/dbus.conf"
    # It announces nothing: a one-shot querier there must see only the others.
    avahi_daemon_conf walker yes no >"$dir/avahi-daemon.conf"
    spawn_avahi_ns "$ns" "$dir" "$dir/dbus.out" dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile
    dbus_pid=$SPAWNED_PID
    AVAHI_CLIENT_PIDS=$dbus_pid
    wait_for_socket "$dir/bus" || return 1
    spawn_avahi_ns "$ns" "$dir" "$dir/avahi.out" env DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_CLIENT_BUS" \
        avahi-daemon -f "$dir/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits
    # shellcheck disable=SC2034 # read by the callers
    AVAHI_CLIENT_PIDS="$dbus_pid $SPAWNED_PID"
    # avahi-browse fails at once ("Daemon not running") before the daemon owns its name.
    for _ in $(seq 200); do
        ip netns exec "$ns" env DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_CLIENT_BUS" dbus-send --system \
            --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
            string:org.freedesktop.Avahi 2>/dev/null | grep -q 'boolean true' && return 0
        sleep 0.05
    done
    return 1
}

# avahi-browse -p output on stdin; prints "TYPE INSTANCE HOST PORT" for each
# service it resolved over IPv4, once, as soon as it comes, names unescaped
# (avahi writes \DDD for a byte in decimal and \X for X) except for control
# characters, written \xNN so that they reach no terminal. Only the TYPEs
# given, when some are.
# Usage: avahi_resolved [TYPE]...
avahi_resolved() {
    /usr/bin/python3 -u -c '
import re, sys
types = set(a.encode() for a in sys.argv[1:])
escape = re.compile(rb"\\(\d{3}|.)")
control = re.compile(rb"[\x00-\x1f\x7f]")
def plain(b):
    b = escape.sub(lambda m: bytes([int(m.group(1)) & 0xFF]) if len(m.group(1)) == 3 else m.group(1), b)
    return control.sub(lambda m: b"\\x%02x" % m.group()[0], b)
seen = set()
for line in sys.stdin.buffer:
    f = line.rstrip(b"\n").split(b";")
    if len(f) < 9 or f[0] != b"=" or f[2] != b"IPv4" or (types and f[4] not in types):
        continue
    out = b" ".join((f[4], plain(f[3]), plain(f[6]), f[8])) + b"\n"
    if out not in seen:
        seen.add(out)
        sys.stdout.buffer.write(out)
        sys.stdout.buffer.flush()
' "$@"
}
