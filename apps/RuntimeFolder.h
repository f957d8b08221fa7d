#pragma once

// Without a session (a console, a service, a bare X server) Qt's platform wants a private
// runtime folder. One is made for the process, with a name no one can take first and only the
// user's own, and removed when the process ends; an existing XDG_RUNTIME_DIR is kept.

#include <QTemporaryDir>

#include <memory>

inline std::unique_ptr<QTemporaryDir> MakeRuntimeFolderIfNone() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(); // mkdtemp: mode 0700
    if (folder->isValid())
        qputenv("XDG_RUNTIME_DIR", folder->path().toUtf8());
    return folder;
}
