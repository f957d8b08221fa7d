#!/usr/bin/env bash
# Starts the private test network: a hub namespace holding a bridge, and one
# namespace per host joined to it by a veth pair (eth0 in the host: IPv4 from
# 192.0.2.0/24 and an IPv6 link-local address). Each daemon runs in its
# host's namespace and in a mount namespace of its own, so nothing of the
# machine's own Samba state is read or written. See README.md for the hosts.
#
# Waits until (1) smbtree lists exactly the SMB1 browse list, (2) a wsdd in
# discovery mode on the client has found every WS-Discovery host, (3) every
# PostgreSQL server accepts a login from the client, (4) FreeTDS's
# `tsql -LH` on the client lists exactly each SQL Server Resolution Protocol
# responder's instances and (5) avahi-browse on the client (with a private
# avahi-daemon there, stopped afterwards) has resolved every DNS-SD service;
# then prints the state directory (and writes it to --state-file).
#
# Usage: start-network.sh [--state-file FILE] [--deadline SECONDS] [--hosts FILE]
#   --hosts FILE  another network: lines "NAME ADDRESS MEMBERSHIP SERVICES" as
#                 in the table below (the benchmark's networks); the client
#                 WALKER must be among them. Checks of what it lacks are skipped.
# Exit: 0 ready, 77 this machine cannot host it (reason on stderr), 1 failure.
# Stop with stop-network.sh STATE_DIR (or the same --state-file).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

state_file=""
deadline=60
hosts_file=""
while [ $# -gt 0 ]; do
    case $1 in
    --state-file) state_file=$2; shift 2 ;;
    --deadline) deadline=$2; shift 2 ;;
    --hosts) hosts_file=$2; shift 2 ;;
    *) die "unknown argument '$1' (expected --state-file FILE, --deadline SECONDS or --hosts FILE)" ;;
    esac
done

record_skip() {
    [ -z "$state_file" ] || echo "skip: $*" >"$state_file"
    skip "$@"
}

# A network an interrupted run left behind is stopped, not leaked.
if [ -n "$state_file" ] && [ -f "$state_file" ]; then
    "$here/stop-network.sh" --state-file "$state_file" || true
fi
[ -z "$state_file" ] || rm -f "$state_file"
reason=$(test_network_unavailable)
[ -z "$reason" ] || record_skip "$reason"

fail_early() {
    rm -rf "$state"
    ip netns del "$hub" 2>/dev/null
    die "$*"
}

began=$(date +%s%N)
elapsed_ms() { echo $((($(date +%s%N) - began) / 1000000)); }
state=$(mktemp -d "${TMPDIR:-/tmp}/testnet.XXXXXX")
# Daemons serving guests run as nobody (smbd) or postgres and must reach their files.
chmod 0755 "$state"
prefix="testnet-$(basename "$state" | cut -d. -f2)"
hub="$prefix-hub"
if ! ip netns add "$hub" 2>"$state/netns.err"; then
    reason="cannot create a network namespace: $(cat "$state/netns.err")"
    rm -rf "$state"
    record_skip "$reason"
fi

# NAME ADDRESS MEMBERSHIP SERVICES: the membership is what pub:Computer says
# after the "/"; services say what runs (nmbd's role, smbd's lowest protocol).
# ssrp=INSTANCE[:PORT]+... runs ssrp-responder.py (UDP 1434) with those
# instances (no port: no TCP; a leading "!" makes it hidden, answered by name
# only); MSSQLSERVER is the default instance.
# postgres runs PostgreSQL on port 5432 (postgres.env); postgres=LABEL:PORT
# another one on PORT (postgres-LABEL.env). dnssd=TYPE:PORT+... runs
# avahi-daemon announcing instance NAME of each TYPE on host name.local:PORT;
# dnssd-smbd makes smbd announce itself through avahi-daemon over a private
# D-Bus (_smb._tcp NAME on port 445).
hosts_table="
WALKER    192.0.2.10 -                   client
ALPHA1    192.0.2.2  Workgroup:ALPHA     nmbd-master,smbd-nt1
ALPHA2    192.0.2.3  Workgroup:ALPHA     nmbd-member,smbd-nt1,wsdd
BETA1     192.0.2.4  Workgroup:BETA      nmbd-master,smbd-nt1
SQLHOST1  192.0.2.11 Workgroup:TESTWG    smbd-smb2,wsdd,postgres,ssrp=SQLEXPRESS:14330+MSSQLSERVER:1433,dnssd=_postgresql._tcp:5432
FILESRV2  192.0.2.12 Workgroup:TESTWG    smbd-smb2,wsdd,ssrp=REPORTS,dnssd=_smb._tcp:445
OTHER3    192.0.2.13 Workgroup:OTHERWG   smbd-smb2,wsdd
CORPHOST  192.0.2.14 Domain:corp.example wsdd
WSDD2HOST 192.0.2.15 Workgroup:TESTWG    wsdd2
SQLONLY   192.0.2.16 -                   ssrp=INST1:14331
MACBOOK1  192.0.2.17 -                   dnssd=_smb._tcp:445
PGANNOUNCE 192.0.2.18 -                  postgres=announced:5433,dnssd=_postgresql._tcp:5433
SMBAVAHI  192.0.2.19 Workgroup:TESTWG    smbd-smb2,dnssd-smbd
"
if [ -n "$hosts_file" ]; then
    hosts_table=$(grep -v '^[[:space:]]*#' "$hosts_file") || fail_early "no hosts in $hosts_file"
fi
if awk '$4 ~ /(^|,)ssrp=/ { found = 1 } END { exit !found }' <<<"$hosts_table" &&
    ! command -v tsql >/dev/null 2>&1; then
    rm -rf "$state"
    ip netns del "$hub" 2>/dev/null
    record_skip "needs 'tsql' (package freetds-bin) to check the SQL Server Resolution Protocol responders"
fi
if awk '$4 ~ /(^|,)dnssd(=|-smbd)/ { found = 1 } END { exit !found }' <<<"$hosts_table"; then
    reason=$(dnssd_tools_missing)
    if [ -n "$reason" ]; then
        rm -rf "$state"
        ip netns del "$hub" 2>/dev/null
        record_skip "$reason"
    fi
fi
client_ns="$prefix-walker"
# "NAME ADDRESS PORT ENV_FILE" of each PostgreSQL server.
pg_servers=$(awk '{ n = split($4, s, ",")
    for (i = 1; i <= n; i++) {
        if (s[i] == "postgres") print $1, $2, 5432, "postgres.env"
        else if (s[i] ~ /^postgres=/) { split(substr(s[i], 10), p, ":"); print $1, $2, p[2], "postgres-" p[1] ".env" }
    } }' <<<"$hosts_table")

: >"$state/pids"
: >"$state/hosts.txt"
: >"$state/added.txt"
: >"$state/expected.txt"
: >"$state/expected-wsd.txt"
: >"$state/expected-ssrp.txt"
: >"$state/expected-dnssd.txt"
{
    echo "NETNS=$client_ns"
    echo "HUB=$hub"
    echo "PREFIX=$prefix"
    echo "CLIENT_IFACE=eth0"
    echo "CLIENT_ADDR=192.0.2.10"
    echo "CLIENT_HOME=$state/home"
    echo "CLIENT_CONF=$state/home/.smb/smb.conf"
    echo "SMBTREE_CONF=$state/smbtree.conf"
    echo "WORKGROUPS=\"ALPHA BETA\""
    echo "HOSTS=\"$(awk 'NF { printf "%s%s", sep, $1; sep = " " }' <<<"$hosts_table")\""
    while read -r name _; do
        [ -n "$name" ] && echo "NETNS_$name=$prefix-${name,,}"
    done <<<"$hosts_table"
} >"$state/network.env"

fail() {
    echo "test network: $*" >&2
    local log
    for log in "$state"/hosts/*/log/*; do
        [ -f "$log" ] && [ -s "$log" ] || continue
        echo "--- last lines of $log" >&2
        tail -n 15 "$log" >&2 || true
    done
    "$here/stop-network.sh" "$state" || true
    exit 1
}
trap 'fail "interrupted while starting"' INT TERM

ip netns exec "$hub" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1 >/dev/null
# Without snooping the bridge floods every multicast group to every port,
# as a plain switch does.
ip -n "$hub" link add br0 type bridge mcast_snooping 0 || fail "cannot create the bridge"
ip -n "$hub" link set br0 up

ns_of() { echo "$prefix-${1,,}"; }

while read -r name addr _; do
    [ -n "$name" ] || continue
    ns=$(ns_of "$name")
    ip netns add "$ns" || fail "cannot create namespace $ns"
    echo "$name $addr $ns" >>"$state/hosts.txt"
    join_bridge "$hub" "$ns" "$addr" || fail "cannot join $name to the bridge"
done <<<"$hosts_table"

# Every daemon's PID ends up in "pids": the subshell execs all the way down.
# Samba's default directories are empty tmpfs and /etc/samba/smb.conf is the
# host's own file, in a mount namespace that dies with the daemon. The
# daemons make their own session; a setsid here would make them fail.
start_daemon() {
    local name=$1 daemon=$2 dir=$state/hosts/$1
    shift 2
    (
        exec ip netns exec "$(ns_of "$name")" unshare -m --propagation private sh -c '
            dir=$1; shift
            for d in /run/samba /var/lib/samba /var/cache/samba /var/log/samba; do
                mount -t tmpfs -o mode=0755 tmpfs "$d" || exit 1
            done
            mount --bind "$dir/smb.conf" /etc/samba/smb.conf || exit 1
            exec "$@"' sh "$dir" "$@"
    ) </dev/null >"$dir/log/$daemon.out" 2>&1 &
    echo "$! $name $daemon" >>"$state/pids"
}

write_server_conf() {
    local name=$1 workgroup=$2 addr=$3 services=$4 dir=$5
    local master=no level=0 minproto=SMB2 mdns=no
    case ,$services, in *,nmbd-master,*) master=yes; level=65 ;; esac
    case ,$services, in *,smbd-nt1,*) minproto=NT1 ;; esac
    case ,$services, in *,dnssd-smbd,*) mdns=yes ;; esac
    cat <<EOF
[global]
    workgroup = $workgroup
    netbios name = $name
    server string = $name file server
    interfaces = $addr/24
    bind interfaces only = yes
    server role = standalone server
    server min protocol = $minproto
    ntlm auth = yes
    map to guest = Bad User
    restrict anonymous = 0
    guest account = nobody
    local master = $master
    preferred master = $master
    domain master = $master
    os level = $level
    dns proxy = no
    multicast dns register = $mdns
    private dir = $dir/private
    state directory = $dir/state
    cache directory = $dir/cache
    lock directory = $dir/lock
    pid directory = $dir/pid
    ncalrpc dir = $dir/ncalrpc
    nmbd:socket dir = $dir/nmbd
    usershare path =
    log file = $dir/log/log.%m
    max log size = 0
    log level = 1
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes

[public]
    comment = Public files of $name
    path = $dir/share
    guest ok = yes
    read only = yes

[hidden\$]
    comment = Not browsed
    path = $dir/share
    guest ok = yes
    read only = yes
EOF
}

# The clusters are made while the namespaces come up; it takes about a second.
declare -A pg_initdb=() pg_password=()
if [ -n "$pg_servers" ]; then
pg_bindir=$(postgres_bindir)
as_postgres=(setpriv --reuid=postgres --regid=postgres --init-groups)
while read -r name addr port env_file; do
    [[ $port =~ ^[0-9]+$ ]] && [[ $env_file =~ ^postgres(-[a-z0-9-]+)?\.env$ ]] ||
        fail "bad PostgreSQL service of $name (expected postgres or postgres=LABEL:PORT)"
    [ -z "${pg_initdb[$name]:-}" ] || fail "$name has two PostgreSQL servers (one per host)"
    pg_dir=$state/hosts/$name/postgres
    pg_password[$name]=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
    mkdir -p "$state/hosts/$name"
    mkdir -m 0700 "$pg_dir"
    (umask 077; printf '%s\n' "${pg_password[$name]}" >"$pg_dir/pwfile")
    chown -R postgres: "$pg_dir"
    (
        cd "$pg_dir"
        "${as_postgres[@]}" "$pg_bindir/initdb" -D "$pg_dir/data" -U postgres --pwfile="$pg_dir/pwfile" \
            --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8
    ) >"$state/hosts/$name/initdb.log" 2>&1 &
    pg_initdb[$name]=$!
    (umask 077; cat >"$state/$env_file" <<EOF
PGHOST=$addr
PGPORT=$port
PGUSER=postgres
PGPASSWORD=${pg_password[$name]}
PGDATABASE=postgres
EOF
    )
done <<<"$pg_servers"
fi

# avahi-daemon of one host, started before its smbd: one service file per
# dnssd=TYPE:PORT (instance NAME on name.local); with dnssd-smbd a private
# D-Bus first, where smbd (started later with smbd_env) finds avahi-daemon.
# Each line it announces goes to expected-dnssd.txt.
start_avahi() {
    local name=$1 services=$2 dir=$state/hosts/$1/avahi dbus=no service entry type port
    local -a entries=() bus_env=()
    smbd_env=()
    mkdir -p "$dir/services"
    for service in ${services//,/ }; do
        case $service in
        dnssd=*) IFS=+ read -r -a entries <<<"${service#dnssd=}" ;;
        dnssd-smbd) dbus=yes ;;
        esac
    done
    for entry in "${entries[@]}"; do
        type=${entry%:*} port=${entry##*:}
        [[ $type =~ ^_[a-z0-9-]+\._(tcp|udp)$ ]] && [[ $port =~ ^[0-9]+$ ]] ||
            fail "bad DNS-SD service '$entry' of $name (expected _TYPE._tcp:PORT)"
        cat >"$dir/services/$name-${type//./}.service" <<EOF
<?xml version="1.0" standalone="no"?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>$name</name>
  <service>
    <type>$type</type>
    <port>$port</port>
  </service>
</service-group>
EOF
        echo "$type $name ${name,,}.local $port" >>"$state/expected-dnssd.txt"
    done
    if [ "$dbus" = yes ]; then
        [[ ,$services, == *,smbd-* ]] || fail "dnssd-smbd of $name needs an smbd (smbd-smb2 or smbd-nt1)"
        dbus_daemon_conf "$dir/bus" >"$dir/dbus.conf"
        spawn_avahi_ns "$(ns_of "$name")" "$dir" "$state/hosts/$name/log/dbus.out" \
            dbus-daemon --config-file="$dir/dbus.conf" --nofork --nopidfile
        echo "$SPAWNED_PID $name dbus" >>"$state/pids"
        wait_for_socket "$dir/bus" || fail "the private D-Bus of $name did not start"
        bus_env=(env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/bus")
        smbd_env=("${bus_env[@]}")
        # smbd announces its NetBIOS name on port 445.
        echo "_smb._tcp $name ${name,,}.local 445" >>"$state/expected-dnssd.txt"
    fi
    avahi_daemon_conf "${name,,}" "$dbus" yes >"$dir/avahi-daemon.conf"
    spawn_avahi_ns "$(ns_of "$name")" "$dir" "$state/hosts/$name/log/avahi.out" "${bus_env[@]}" \
        avahi-daemon -f "$dir/avahi-daemon.conf" --no-drop-root --no-chroot --no-rlimits
    echo "$SPAWNED_PID $name avahi" >>"$state/pids"
}

faketime=$(faketime_library)
read -r -a wsdd <<<"$(wsdd_command)"
while read -r name addr membership services; do
    [ -n "$name" ] && [ "$services" != client ] || continue
    dir=$state/hosts/$name
    mkdir -p "$dir"/{private,state,cache,lock,pid,ncalrpc,nmbd,log,share}
    chmod 0755 "$dir/nmbd"
    echo "This is $name." >"$dir/share/readme.txt"
    workgroup=${membership#*:}
    case $membership in Domain:*) workgroup=$(cut -d. -f1 <<<"${workgroup^^}") ;; esac
    write_server_conf "$name" "$workgroup" "$addr" "$services" "$dir" >"$dir/smb.conf"
    uuid=$(cat /proc/sys/kernel/random/uuid)
    echo "$uuid" >"$dir/uuid"
    smbd_env=()
    [[ ,$services, != *,dnssd* ]] || start_avahi "$name" "$services"
    for service in ${services//,/ }; do
        case $service in
        nmbd-*)
            # nmbd's election and announcement timers are fixed; 20x time
            # makes the browse list complete in a few seconds instead of half
            # a minute.
            start_daemon "$name" nmbd env LD_PRELOAD="$faketime" FAKETIME="+0 x20" /usr/sbin/nmbd -F
            echo "${workgroup} $name" >>"$state/expected.txt"
            ;;
        smbd-*)
            start_daemon "$name" smbd "${smbd_env[@]}" /usr/sbin/smbd -F
            ;;
        wsdd)
            # Both address families; a distinct UUID, since the default one
            # comes from the host name that all namespaces share. wsdd writes
            # the computer's name in lower case in domain mode.
            case $membership in
            Domain:*)
                start_daemon "$name" wsdd "${wsdd[@]}" -i eth0 -n "$name" -d "${membership#Domain:}" -U "$uuid" -v
                echo "$membership ${name,,}" >>"$state/expected-wsd.txt"
                ;;
            *)
                start_daemon "$name" wsdd "${wsdd[@]}" -i eth0 -n "$name" -w "$workgroup" -U "$uuid" -v
                echo "$membership $name" >>"$state/expected-wsd.txt"
                ;;
            esac
            ;;
        wsdd2)
            # WS-Discovery only (-w), no LLMNR; it has no UUID option, so at
            # most one wsdd2 per network. IPv4 only: over IPv6 its XAddr names
            # the machine's host name instead of an address, which leads nowhere.
            start_daemon "$name" wsdd2 stdbuf -oL -eL wsdd2 -4 -w -i eth0 -N "$name" -G "$workgroup" \
                -H "${name,,}" -W -W
            echo "$membership $name" >>"$state/expected-wsd.txt"
            ;;
        postgres | postgres=*) ;; # started below, once its cluster exists
        dnssd=* | dnssd-smbd) ;; # started above, before smbd
        ssrp=*)
            ssrp_args=()
            IFS=+ read -r -a instances <<<"${service#ssrp=}"
            [ ${#instances[@]} -gt 0 ] || fail "no instances in '$service' of $name"
            for instance in "${instances[@]}"; do
                case $instance in
                !*) ssrp_args+=(--hidden "${instance#!}") ;;
                *)
                    ssrp_args+=(--instance "$instance")
                    port=-
                    [[ $instance != *:* ]] || port=${instance#*:}
                    echo "$name ${instance%%:*} $port" >>"$state/expected-ssrp.txt"
                    ;;
                esac
            done
            start_daemon "$name" ssrp /usr/bin/python3 "$here/ssrp-responder.py" --server "$name" "${ssrp_args[@]}"
            ;;
        *) fail "unknown service '$service' of $name" ;;
        esac
    done
done <<<"$hosts_table"
sort -o "$state/expected-wsd.txt" "$state/expected-wsd.txt"
sort -o "$state/expected-ssrp.txt" "$state/expected-ssrp.txt"
sort -o "$state/expected-dnssd.txt" "$state/expected-dnssd.txt"

while read -r name addr port env_file; do
    [ -n "$name" ] || continue
    pg_dir=$state/hosts/$name/postgres
    wait "${pg_initdb[$name]}" || { cat "$state/hosts/$name/initdb.log" >&2; fail "initdb of $name failed"; }
    rm -f "$pg_dir/pwfile"
    echo "host all all 192.0.2.0/24 scram-sha-256" >>"$pg_dir/data/pg_hba.conf"
    start_daemon "$name" postgres "${as_postgres[@]}" "$pg_bindir/postgres" -D "$pg_dir/data" \
        -c listen_addresses="$addr" -c port="$port" -c unix_socket_directories="$pg_dir" \
        -c fsync=off -c logging_collector=off
done <<<"$pg_servers"

mkdir -p "$state/home/.smb" "$state/client"/{private,state,cache,lock,pid,ncalrpc,log}
# The client's own file, as a user would have it: no protocol settings, so a
# walk that finds the browse list proves the library pins SMB1 itself.
write_client_conf() {
    cat <<EOF
[global]
    workgroup = WALKERS
    netbios name = WALKER
    interfaces = 192.0.2.10/24
    bind interfaces only = yes
    name resolve order = bcast
    private dir = $state/client/private
    state directory = $state/client/state
    cache directory = $state/client/cache
    lock directory = $state/client/lock
    pid directory = $state/client/pid
    ncalrpc dir = $state/client/ncalrpc
    log file = $state/client/log/log.%m
    load printers = no
EOF
}
write_client_conf >"$state/home/.smb/smb.conf"
# Samba's own tools read their protocol range from the file.
{
    write_client_conf
    echo "    client min protocol = NT1"
    echo "    client max protocol = NT1"
} >"$state/smbtree.conf"

in_client() { ip netns exec "$client_ns" env HOME="$state/home" "$@"; }

# Ready when Samba's own browser lists every expected name in its place.
expected_tree() {
    sort "$state/expected.txt"
}
listed_tree() {
    timeout 15 ip netns exec "$client_ns" env HOME="$state/home" \
        smbtree --configfile="$state/smbtree.conf" -U guest% -S 2>/dev/null |
        awk -F'\t' '/^[^\t ]/ { wg = $1; sub(/[ \t]+$/, "", wg) }
                    /^\t\\\\/ { s = $2; sub(/^\\\\/, "", s); sub(/[ \t].*$/, "", s); print wg, s }' |
        sort || true
}

# The WS-Discovery cross-check: wsdd's own client, which logs
# "discovered NAME in MEMBERSHIP on ADDR%IFACE" for each computer it finds.
mkdir -p "$state/hosts/WALKER/log"
check_log=$state/hosts/WALKER/log/wsdd-check.out
start_wsd_check() {
    (exec ip netns exec "$client_ns" "${wsdd[@]}" -D -o -i eth0 -4 -v \
        -U "$(cat /proc/sys/kernel/random/uuid)") </dev/null >"$check_log" 2>&1 &
    check_pid=$!
    check_started=$(date +%s)
    echo "$check_pid WALKER wsdd-check" >>"$state/pids"
}
stop_wsd_check() {
    stop_pids "$client_ns" "$check_pid"
    wait "$check_pid" 2>/dev/null || true
}
wsd_found() {
    sed -n 's/.* discovered \(.*\) in \([^ ]*\) on [^ ]*$/\2 \1/p' "$check_log" | sort -u
}
wsd_missing() {
    comm -23 "$state/expected-wsd.txt" <(wsd_found)
}

# Servers not yet logged into from the client, "NAME ADDRESS PORT ENV_FILE".
pg_pending=$pg_servers
pg_login() {
    local name addr port env_file still=""
    while read -r name addr port env_file; do
        [ -n "$name" ] || continue
        [ "$(in_client env PGPASSWORD="${pg_password[$name]}" PGCONNECT_TIMEOUT=2 \
            psql -h "$addr" -p "$port" -U postgres -d postgres -XAtc 'select 1' 2>/dev/null)" = 1 ] ||
            still="$still$name $addr $port $env_file"$'\n'
    done <<<"$pg_pending"
    pg_pending=$still
    [ -z "$pg_pending" ]
}

# "HOST INSTANCE PORT" lines of what FreeTDS lists for one responder (PORT
# "-" without tcp). Without an answer tsql -L waits 16 s: it is cut short.
ssrp_listed() {
    timeout 3 ip netns exec "$client_ns" tsql -LH "$1" </dev/null 2>&1 |
        awk '$1 == "ServerName" { if (inst != "") print srv, inst, port; srv = $2; inst = ""; port = "-" }
             $1 == "InstanceName" { inst = $2 }
             $1 == "tcp" { port = $2 }
             END { if (inst != "") print srv, inst, port }' | sort || true
}
# Hosts with listed instances (only they answer tsql -L), "NAME ADDRESS".
ssrp_pending=$(awk 'NR == FNR { listed[$1] = 1; next } $1 in listed { print $1, $2 }' \
    "$state/expected-ssrp.txt" "$state/hosts.txt")
# Asked once its responder listens, so that no tsql waits on a closed port.
ssrp_check() {
    local name addr still=""
    while read -r name addr; do
        [ -n "$name" ] || continue
        if ! grep -q ' ready udp ' "$state/hosts/$name/log/ssrp.out" 2>/dev/null ||
            [ "$(ssrp_listed "$addr")" != "$(grep "^$name " "$state/expected-ssrp.txt")" ]; then
            still="$still$name $addr"$'\n'
        fi
    done <<<"$ssrp_pending"
    ssrp_pending=$still
    [ -z "$ssrp_pending" ]
}

# The DNS-SD cross-check: avahi-browse on the client, through an avahi-daemon
# and a D-Bus of its own there that live only as long as this check.
dnssd_dir=$state/hosts/WALKER/dnssd
dnssd_log=$state/hosts/WALKER/log/avahi-browse.out
dnssd_pids="" dnssd_browse=""
start_dnssd_check() {
    local started=0 pid
    mkdir -p "$dnssd_dir"
    avahi_client_start "$client_ns" "$dnssd_dir" || started=1
    dnssd_pids=$AVAHI_CLIENT_PIDS
    for pid in $dnssd_pids; do echo "$pid WALKER dnssd-check" >>"$state/pids"; done
    [ "$started" = 0 ] || fail "the client's avahi-daemon for the DNS-SD check did not come up: $(tail -n 5 "$dnssd_dir"/*.out | tr '\n' ' ')"
    (exec ip netns exec "$client_ns" env DBUS_SYSTEM_BUS_ADDRESS="$AVAHI_CLIENT_BUS" \
        stdbuf -oL avahi-browse -a -p -r -k) </dev/null >"$dnssd_log" 2>"${dnssd_log%.out}.err" &
    dnssd_browse=$!
    dnssd_pids="$dnssd_browse $dnssd_pids"
    echo "$dnssd_browse WALKER dnssd-check" >>"$state/pids"
}
stop_dnssd_check() {
    local pid
    [ -n "$dnssd_pids" ] || return 0
    # shellcheck disable=SC2086
    stop_pids "$client_ns" $dnssd_pids
    for pid in $dnssd_pids; do wait "$pid" 2>/dev/null; done
    dnssd_pids=""
}
dnssd_missing() {
    comm -23 "$state/expected-dnssd.txt" <(avahi_resolved <"$dnssd_log" 2>/dev/null | sort -u)
}

start_wsd_check
tree_ok="" wsd_ok="" pg_ok="" ssrp_ok="" dnssd_ok=""
if [ -s "$state/expected-dnssd.txt" ]; then
    start_dnssd_check
else
    dnssd_ok=0
fi
start=$(date +%s)
while :; do
    [ -s "$state/expected.txt" ] || tree_ok=0
    [ -n "$tree_ok" ] || { [ "$(listed_tree)" = "$(expected_tree)" ] && tree_ok=$(elapsed_ms); } || true
    [ -n "$wsd_ok" ] || { [ -z "$(wsd_missing)" ] && wsd_ok=$(elapsed_ms); } || true
    [ -n "$pg_ok" ] || { pg_login && pg_ok=$(elapsed_ms); } || true
    [ -n "$ssrp_ok" ] || { ssrp_check && ssrp_ok=$(elapsed_ms); } || true
    [ -n "$dnssd_ok" ] || { [ -z "$(dnssd_missing)" ] && dnssd_ok=$(elapsed_ms) && stop_dnssd_check; } || true
    [ -n "$tree_ok" ] && [ -n "$wsd_ok" ] && [ -n "$pg_ok" ] && [ -n "$ssrp_ok" ] && [ -n "$dnssd_ok" ] && break
    while read -r pid host daemon; do
        case $daemon in wsdd-check | dnssd-check) continue ;; esac
        pid_in_netns "$pid" "$(ns_of "$host")" || fail "$daemon of $host (PID $pid) exited during start-up"
    done <"$state/pids"
    [ -n "$dnssd_ok" ] || pid_in_netns "$dnssd_browse" "$client_ns" ||
        fail "avahi-browse on the client exited: $(cat "${dnssd_log%.out}.err")"
    [ $(($(date +%s) - start)) -lt "$deadline" ] || {
        problems=""
        [ -n "$tree_ok" ] || problems="$problems; browse list incomplete: expected $(expected_tree | tr '\n' ';') listed $(listed_tree | tr '\n' ';')"
        [ -n "$wsd_ok" ] || problems="$problems; WS-Discovery did not find: $(wsd_missing | tr '\n' ';')"
        [ -n "$pg_ok" ] || problems="$problems; PostgreSQL refused a login from the client at: $(awk '{ print $2 ":" $3 }' <<<"$pg_pending" | tr '\n' ' ')"
        [ -n "$ssrp_ok" ] || problems="$problems; tsql -L did not list exactly the instances of expected-ssrp.txt on: $(awk '{ print $1 }' <<<"$ssrp_pending" | tr '\n' ' ')"
        [ -n "$dnssd_ok" ] || problems="$problems; avahi-browse did not resolve: $(dnssd_missing | tr '\n' ';')"
        fail "not ready after ${deadline}s$problems"
    }
    # wsdd's client probes once: a probe lost at start-up is sent again by a new one.
    if [ -z "$wsd_ok" ] && [ $(($(date +%s) - check_started)) -ge 10 ]; then
        stop_wsd_check
        start_wsd_check
    fi
    sleep 0.3
done
stop_wsd_check
stop_dnssd_check
trap - INT TERM

echo "ready in $(elapsed_ms) ms (browse list $tree_ok, WS-Discovery $wsd_ok, PostgreSQL $pg_ok, SSRP $ssrp_ok, DNS-SD $dnssd_ok)" >"$state/started.txt"
[ -z "$state_file" ] || echo "$state" >"$state_file"
echo "$state"
