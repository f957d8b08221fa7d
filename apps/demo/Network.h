#pragma once

// The network the server list walks: the demo's own small one, the real Windows network, a
// described network file, or several side by side.

#include <QString>

// Writes the demo's own network to Path; false, with Error set, when it cannot.
bool WriteSampleNetwork(const QString& Path, QString* Error);

// The network named on the command line: a comma-separated list of windows (smb is its older
// name), described (the demo's own) and at most one described network FILE. Sets the network
// functions' configuration; false, with Error set, for a list it cannot use.
bool ChooseNetwork(const QString& Choice, const QString& SampleFile, QString* Shown,
                   QString* Error);
