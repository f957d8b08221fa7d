#pragma once

#include <QString>

#include <cstdio>

// Prints one line of the run's story and lets it show at once, also through a pipe.
inline void Say(const QString& Text) {
    std::fputs(qPrintable(Text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
