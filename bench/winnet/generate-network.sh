#!/usr/bin/env bash
# Writes a described network of DOMAINS workgroups with SERVERS servers each
# (names and comments like a real browse list) to stdout; with "bare", names
# only, as short as lines get.
# Usage: generate-network.sh DOMAINS SERVERS [bare]
set -euo pipefail
awk -v domains="$1" -v servers="$2" -v bare="${3:-}" 'BEGIN {
    for (d = 1; d <= domains; d++) {
        if (bare == "bare") {
            printf "domain DOMAIN%03d\n", d
            for (s = 1; s <= servers; s++)
                printf "    server \\\\D%03dS%05d\n", d, s
            continue
        }
        printf "domain DOMAIN%03d comment=MASTER%03d\n", d, d
        for (s = 1; s <= servers; s++)
            printf "    server \\\\D%03dS%04d comment=\"File server %d of domain %d\"\n", d, s, s, d
    }
}'
