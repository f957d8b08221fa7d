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
