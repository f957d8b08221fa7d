/*
 * Serves the network described in a text file as a provider. load reads the file at the set path
 * into a shared model under one mutex. It keeps that model until the file's stamp changes: path,
 * device, inode, size and modification time. open loads the model, checking the file again only
 * when the provider's top is opened. It then picks the listing of the top or of a named container,
 * applies that listing's configured open error, and returns an enumeration that builds each
 * Resource only when it is peeked. owns answers from the held model, and each enumeration keeps
 * its own reference to the model it lists.
 */
#include "DescribedNetwork.h"

#include "LastError.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winnet {

namespace {

// Lists a container of the model, making each record as it is asked for: the model keeps
// them compact, and a walk of a large network opens a million containers.
class DescribedEnumeration final : public Enumeration {
public:
    // Skipping here, before any peek, puts m_next on the first record the filter accepts.
    DescribedEnumeration(std::shared_ptr<const DescribedNetworkModel> model,
                         DescribedListing listing, Filter filter)
        : m_model(std::move(model)), m_listing(listing), m_filter(filter) {
        skipFiltered();
    }

    // As ListEnumeration does, with a failure that carries no message of its own.
    DWORD peek(const Resource** resource) override {
        const DescribedBehaviour& behaviour = m_listing.behaviour;
        // The failure is checked before the end of the records, and m_delivered counts only
        // records handed out past the filter. With failureAfter 2, the third peek fails. With
        // failureAfter 3 and exactly three records, the fourth peek returns the failure rather
        // than ERROR_NO_MORE_ITEMS.
        if (behaviour.failure == ERROR_EXTENDED_ERROR && m_delivered >= behaviour.failureAfter)
            return reportExtendedError(ERROR_UNEXP_NET_ERR, "listing fails, as configured",
                                       std::string(DescribedNetwork::kName));
        if (behaviour.failure != NO_ERROR && m_delivered >= behaviour.failureAfter)
            return behaviour.failure;
        if (m_next >= m_listing.records.size())
            return ERROR_NO_MORE_ITEMS;
        // m_made starts at SIZE_MAX, which no index reaches, so the first peek builds a record.
        // Peeking again without advance returns m_current without copying it again.
        if (m_made != m_next) {
            m_model->copyTo(m_listing.records[m_next], DescribedNetwork::kName, &m_current);
            m_made = m_next;
        }
        *resource = &m_current;
        return NO_ERROR;
    }

    void advance() override {
        if (m_next >= m_listing.records.size())
            return;
        ++m_next;
        ++m_delivered;
        skipFiltered();
    }

private:
    void skipFiltered() {
        while (m_next < m_listing.records.size() && !accepts(m_listing.records[m_next]))
            ++m_next;
    }

    // Filling the reused m_probe costs two stores; building m_current for a rejected record would
    // copy its strings.
    bool accepts(const DescribedRecord& record) {
        m_probe.usage = record.usage;
        m_probe.type = record.type;
        return m_filter.accepts(m_probe);
    }

    std::shared_ptr<const DescribedNetworkModel> m_model;
    DescribedListing m_listing;
    Filter m_filter;
    std::size_t m_next = 0;
    std::size_t m_delivered = 0;
    std::size_t m_made = SIZE_MAX;
    Resource m_current; // the record peek gave, until the next one is made
    Resource m_probe;   // what the filter looks at: usage and type only
};

// Divides by 2^20 and keeps one decimal: 3670016 bytes shows as 3.5 MiB.
std::string mebibytes(std::uintmax_t size) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", double(size) / (1 << 20));
    return text;
}

// Closes the descriptor on each of load's early error returns as well as at its end; a negative
// descriptor from a failed open is left alone.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

// Stamps match only if the same path names the same file, by device and inode, with the same size
// and modification time to the nanosecond.
bool DescribedNetwork::FileStamp::operator==(const FileStamp& other) const {
    return path == other.path && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

void DescribedNetwork::setPath(std::string path) {
    std::lock_guard lock(m_mutex);
    m_path = std::move(path);
}

DWORD DescribedNetwork::load(std::shared_ptr<const DescribedNetworkModel>* model, bool refresh) {
    // The mutex is held through the read and parse, so a concurrent caller waits and then finds
    // the new model by its stamp.
    std::lock_guard lock(m_mutex);
    // A walk opens every container below the root: one stat per walk, not per container.
    if (!refresh && m_model && m_loaded.path == m_path) {
        *model = m_model;
        return NO_ERROR;
    }
    const auto cannotReadBecause = [this](DWORD code, const std::string& why) {
        return reportExtendedError(code,
                                   m_path + ": cannot read the described network: " + why +
                                       " (expected a readable file named by "
                                       "WINNET_DESCRIBED_NETWORK)",
                                   std::string(kName));
    };
    const auto cannotRead = [&](int error) {
        return cannotReadBecause(error == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_OPEN_FAILED,
                                 std::strerror(error));
    };
    struct stat info {};
    if (::stat(m_path.c_str(), &info) != 0)
        return cannotRead(errno);
    // A directory passes stat, so it is reported as EISDIR; pipes, sockets and devices fail the
    // next check.
    if (S_ISDIR(info.st_mode))
        return cannotRead(EISDIR);
    if (!S_ISREG(info.st_mode))
        return cannotReadBecause(ERROR_OPEN_FAILED, "not a regular file");
    const FileStamp stamp{m_path, info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    // An unchanged stamp means the model held is of this file: nothing is opened or read.
    if (m_model && stamp == m_loaded) {
        *model = m_model;
        return NO_ERROR;
    }
    // Too large to hold in memory, as its size says, or as running out of memory shows.
    const auto tooLarge = [this](std::uintmax_t size, bool outOfMemory) {
        m_model.reset();
        return reportExtendedError(
            ERROR_NOT_ENOUGH_MEMORY,
            m_path + ": cannot read the described network: the file of " + mebibytes(size) + " (" +
                std::to_string(size) + " bytes) is too large to hold in " +
                (outOfMemory ? "the memory left (expected a smaller file, at most "
                             : "memory (expected at most ") +
                mebibytes(kMaxDescribedNetworkSize) + ")",
            std::string(kName));
    };
    // Cleared first so that an open failing without setting errno is still reported, as EACCES.
    errno = 0;
    const FileDescriptor file(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return cannotRead(errno ? errno : EACCES);
    struct stat opened {};
    // The size comes from the opened descriptor, not from the earlier stat, so it is that of the
    // file actually being read.
    if (::fstat(file.get(), &opened) != 0)
        return cannotRead(errno);
    std::uintmax_t size = static_cast<std::uintmax_t>(opened.st_size);
    if (size > kMaxDescribedNetworkSize)
        return tooLarge(size, false);
    DescribedNetworkParse parsed;
    try {
        // Read whole into one buffer the model keeps; its records point into it.
        std::string text(static_cast<std::size_t>(size), '\0');
        std::size_t filled = 0;
        for (;;) {
            char more[4096];
            // Once the buffer holds the size fstat gave, reads go to a small chunk. A zero-byte
            // read confirms the end; any bytes read mean the file grew, and they are appended.
            const bool full = filled == text.size();
            const ssize_t got =
                full ? ::read(file.get(), more, sizeof more)
                     : ::read(file.get(), text.data() + filled, text.size() - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return cannotRead(errno);
            if (got == 0)
                break;
            if (full)
                text.append(more, static_cast<std::size_t>(got)); // it grew since
            filled += static_cast<std::size_t>(got);
            if (filled > kMaxDescribedNetworkSize)
                return tooLarge(filled, false);
        }
        // A file that shrank after fstat leaves the buffer's tail unfilled: resize drops it, and
        // size reports what was read.
        text.resize(filled);
        size = filled;
        // The model read before is of a file that has changed: let it go first.
        m_model.reset();
        parsed = parseDescribedNetwork(std::move(text), m_path, kName);
    } catch (const std::bad_alloc&) {
        return tooLarge(size, true);
    }
    if (!parsed.model) {
        m_model.reset();
        return reportExtendedError(ERROR_BAD_FORMAT, parsed.error, std::string(kName));
    }
    m_model = std::move(parsed.model);
    m_loaded = stamp;
    *model = m_model;
    return NO_ERROR;
}

DWORD DescribedNetwork::open(const ContainerRef& container, const Filter& filter,
                             std::shared_ptr<Enumeration>* enumeration) {
    std::shared_ptr<const DescribedNetworkModel> model;
    // Only opening the provider's top refreshes; a container below uses the model already held for
    // this path.
    if (const DWORD error = load(&model, container.isProviderTop); error != NO_ERROR)
        return error;
    DescribedListing listing;
    if (container.isProviderTop) {
        listing = model->top();
    } else {
        // find knows only containers, so naming a share or a file also gives ERROR_BAD_NETPATH.
        const DescribedRecord* record = model->find(container.remoteName);
        if (!record)
            return ERROR_BAD_NETPATH;
        listing = model->listing(*record);
    }
    const DWORD openError = listing.behaviour.openError;
    if (openError == ERROR_EXTENDED_ERROR)
        return reportExtendedError(ERROR_UNEXP_NET_ERR,
                                   std::string(container.remoteName) +
                                       ": opening fails, as the described network says",
                                   std::string(kName));
    if (openError != NO_ERROR)
        return openError;
    const DescribedBehaviour& behaviour = listing.behaviour;
    // An empty listing gets the shared empty enumeration unless its failure comes at 0. Then a
    // DescribedEnumeration is made so that the very first peek fails.
    if (listing.records.empty() && (behaviour.failure == NO_ERROR || behaviour.failureAfter > 0)) {
        *enumeration = emptyEnumeration();
        return NO_ERROR;
    }
    *enumeration = std::make_shared<DescribedEnumeration>(std::move(model), listing, filter);
    return NO_ERROR;
}

bool DescribedNetwork::owns(std::string_view remoteName) {
    std::shared_ptr<const DescribedNetworkModel> model;
    // Uses the held model without checking the file again, and claims only the names of
    // containers.
    return load(&model, false) == NO_ERROR && model->find(remoteName) != nullptr;
}

} // namespace winnet
