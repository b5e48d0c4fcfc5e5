#pragma once
// For tests: a full disk below one folder, as SQLite meets it. While it
// lives, connections opened from then on write nothing into files below the
// folder: a write fails with SQLITE_FULL, and a shared-memory file (the -shm
// beside a database in WAL mode) cannot be made or grown, failing as the
// system does (SQLITE_IOERR_SHMSIZE) with the system's error ENOSPC.
// Connections opened before keep writing: on a real disk they would only
// fail once their own files had to grow.
//
// Only one may live at a time; it replaces SQLite's default file system for
// its lifetime.
//
// With full false the disk has room, and what is watched is how often the
// files below the folder are synced (syncsOf): the waits for the disk a
// piece of work costs.

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>

namespace kavritest {

class FullDiskVfs {
public:
    explicit FullDiskVfs(const QString& folder, bool full = true) {
        State& s = state();
        s.fullDisk = full;
        s.paths.clear();
        s.syncs.clear();
        s.base = sqlite3_vfs_find(nullptr);
        s.folders = {QDir::cleanPath(QFileInfo(folder).absoluteFilePath()),
                     QFileInfo(folder).canonicalFilePath()};
        s.vfs = *s.base;
        s.vfs.zName = "kavri-full-disk";
        s.vfs.szOsFile = static_cast<int>(sizeof(ShimFile)) + s.base->szOsFile;
        s.vfs.pNext = nullptr;
        s.vfs.xOpen = &open;
        s.vfs.xGetLastError = &lastError;
        s.ok = sqlite3_vfs_register(&s.vfs, 1) == SQLITE_OK;
    }
    ~FullDiskVfs() {
        State& s = state();
        if (s.ok) {
            sqlite3_vfs_unregister(&s.vfs);
            sqlite3_vfs_register(s.base, 1);
        }
        s.ok = false;
    }
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    bool installed() const { return state().ok; }

    // Syncs of the files below the folder whose path ends with `end`
    // ("Current.mdb-wal"), since the shim was installed or last cleared.
    int syncsOf(const QString& end) const {
        const State& s = state();
        int count = 0;
        for (qsizetype i = 0; i < s.paths.size(); ++i) {
            if (s.paths[i].endsWith(end))
                count += s.syncs[i];
        }
        return count;
    }
    void clearSyncs() { std::fill(state().syncs.begin(), state().syncs.end(), 0); }

private:
    struct ShimFile {
        sqlite3_file file;
        sqlite3_file* real;
        bool full;
        qsizetype watched; // its entry in State::paths; -1 not below the folder
    };
    struct State {
        sqlite3_vfs* base = nullptr;
        sqlite3_vfs vfs{};
        QStringList folders;
        bool ok = false;
        bool failed = false; // the last failure was ours: the error is ENOSPC
        bool fullDisk = true;
        QStringList paths; // the files below the folder opened so far
        QList<int> syncs;  // how often each was synced
    };
    static State& state() {
        static State s;
        return s;
    }
    static sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }
    static bool full(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->full; }
    static int noSpace(int rc) {
        state().failed = true;
        errno = ENOSPC;
        return rc;
    }

    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
        State& s = state();
        auto* shim = reinterpret_cast<ShimFile*>(file);
        shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
        shim->full = false;
        shim->watched = -1;
        if (name) {
            const QString path = whereItIs(QString::fromUtf8(name));
            bool below = false;
            for (const QString& folder : s.folders)
                below = below || (!folder.isEmpty() && path.startsWith(folder + '/'));
            shim->full = below && s.fullDisk;
            if (below) {
                shim->watched = s.paths.indexOf(path);
                if (shim->watched < 0) {
                    shim->watched = s.paths.size();
                    s.paths.append(path);
                    s.syncs.append(0);
                }
            }
        }
        const int rc = s.base->xOpen(s.base, name, shim->real, flags, out);
        file->pMethods = shim->real->pMethods ? &methods() : nullptr;
        return rc;
    }
    // The database layer names a file confined to the program folder below
    // the folder's descriptor ("/proc/self/fd/N/Current.mdb"): by the
    // folder's own path here, as the folders watched are given.
    static QString whereItIs(const QString& name) {
        static const QString held = QStringLiteral("/proc/self/fd/");
        if (!name.startsWith(held))
            return name;
        const qsizetype slash = name.indexOf(u'/', held.size());
        if (slash < 0)
            return name;
        const QString folder = QFileInfo(name.left(slash)).symLinkTarget();
        return folder.isEmpty() ? name : folder + name.mid(slash);
    }
    static int lastError(sqlite3_vfs*, int size, char* text) {
        State& s = state();
        if (s.failed) {
            s.failed = false;
            return ENOSPC;
        }
        return s.base->xGetLastError(s.base, size, text);
    }

    static int close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
    static int read(sqlite3_file* f, void* b, int n, sqlite3_int64 at) {
        return real(f)->pMethods->xRead(real(f), b, n, at);
    }
    static int write(sqlite3_file* f, const void* b, int n, sqlite3_int64 at) {
        if (full(f))
            return noSpace(SQLITE_FULL);
        return real(f)->pMethods->xWrite(real(f), b, n, at);
    }
    static int truncate(sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
    }
    static int sync(sqlite3_file* f, int flags) {
        if (const qsizetype watched = reinterpret_cast<ShimFile*>(f)->watched; watched >= 0)
            ++state().syncs[watched];
        return real(f)->pMethods->xSync(real(f), flags);
    }
    static int fileSize(sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
    }
    static int lock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
    static int unlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
    static int reserved(sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    }
    static int control(sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    }
    static int sectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
    static int characteristics(sqlite3_file* f) {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    }
    static int shmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        // Growing the shared memory writes into its file.
        if (full(f) && extend)
            return noSpace(SQLITE_IOERR_SHMSIZE);
        return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
    }
    static int shmLock(sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    }
    static void shmBarrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
    static int shmUnmap(sqlite3_file* f, int remove) {
        return real(f)->pMethods->xShmUnmap(real(f), remove);
    }
    static int fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out) {
        return real(f)->pMethods->xFetch(real(f), at, n, out);
    }
    static int unfetch(sqlite3_file* f, sqlite3_int64 at, void* p) {
        return real(f)->pMethods->xUnfetch(real(f), at, p);
    }
    static const sqlite3_io_methods& methods() {
        static const sqlite3_io_methods m = {
            3,
            &close,
            &read,
            &write,
            &truncate,
            &sync,
            &fileSize,
            &lock,
            &unlock,
            &reserved,
            &control,
            &sectorSize,
            &characteristics,
            &shmMap,
            &shmLock,
            &shmBarrier,
            &shmUnmap,
            &fetch,
            &unfetch,
        };
        return m;
    }
};

} // namespace kavritest
