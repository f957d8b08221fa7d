#pragma once

// The benchmarks' clocks: wall and CPU time (every thread of the process) of one measured
// stretch, and the process's peak memory.

#include <QElapsedTimer>

#include <sys/resource.h>

#include <ctime>

namespace bench {

inline double CpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Measured {
    double WallMs = -1;
    double CpuMs = -1;
};

// Both clocks from Start on.
class Clocks {
public:
    void Start() {
        FCpuStart = CpuMilliseconds();
        FWall.start();
    }
    Measured Now() const {
        return {double(FWall.nsecsElapsed()) / 1e6, CpuMilliseconds() - FCpuStart};
    }

private:
    QElapsedTimer FWall;
    double FCpuStart = 0;
};

} // namespace bench
