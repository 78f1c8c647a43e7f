#include "im/storage/WalWriteBuffer.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace quillon {

namespace {

constexpr const char* kVfsName = "quillon-wal-buffer";
// Appends gathered before they are written anyway: a large transaction
// goes out in pieces of this size. The base file system takes at most
// 128 KB - 1 bytes per write (it reports larger writes as a full disk).
constexpr sqlite3_int64 kCapacity = 64 * 1024;

sqlite3_vfs* g_base = nullptr;

// Our file: the layer's state, then the base file system's own file.
struct File {
  sqlite3_file head;  // our methods
  sqlite3_file* base;
  // Appends not yet written: `length` bytes meant for offset `start`.
  char* buffer;
  sqlite3_int64 start;
  sqlite3_int64 length;
  // A database file and its open log, linked both ways: the database's
  // lock releases write what its log still gathers.
  const char* name;
  File* log;
  File* database;
};

// Open database files, for their logs to find them by name.
std::mutex g_databasesMutex;
std::vector<File*> g_databases;

sqlite3_file* baseOf(sqlite3_file* f) {
  return reinterpret_cast<File*>(f)->base;
}

// Writes what is gathered; SQLITE_OK when nothing is left.
int flush(File* f) {
  if (f->length == 0)
    return SQLITE_OK;
  const int rc = f->base->pMethods->xWrite(f->base, f->buffer, static_cast<int>(f->length), f->start);
  // On a failure the bytes are dropped: SQLite sees the error and treats
  // the frames as not written (the commit fails and rolls back).
  f->length = 0;
  return rc;
}

// ---- methods that pass straight to the base file ----

// Undoes the links of a database file or log being closed.
void unlink(File* f) {
  std::lock_guard<std::mutex> lk(g_databasesMutex);
  std::erase(g_databases, f);
  if (f->log)
    f->log->database = nullptr;
  if (f->database)
    f->database->log = nullptr;
  f->log = f->database = nullptr;
}

int passClose(sqlite3_file* file) {
  File* f = reinterpret_cast<File*>(file);
  unlink(f);
  const int rc = f->base->pMethods ? f->base->pMethods->xClose(f->base) : SQLITE_OK;
  std::free(f->buffer);
  f->buffer = nullptr;
  return rc;
}
int passRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset) {
  return baseOf(f)->pMethods->xRead(baseOf(f), data, amount, offset);
}
int passWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return baseOf(f)->pMethods->xWrite(baseOf(f), data, amount, offset);
}
int passTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return baseOf(f)->pMethods->xTruncate(baseOf(f), size);
}
int passSync(sqlite3_file* f, int flags) {
  return baseOf(f)->pMethods->xSync(baseOf(f), flags);
}
int passFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return baseOf(f)->pMethods->xFileSize(baseOf(f), size);
}
int passLock(sqlite3_file* f, int level) {
  return baseOf(f)->pMethods->xLock(baseOf(f), level);
}
int passUnlock(sqlite3_file* f, int level) {
  return baseOf(f)->pMethods->xUnlock(baseOf(f), level);
}
int passCheckReservedLock(sqlite3_file* f, int* out) {
  return baseOf(f)->pMethods->xCheckReservedLock(baseOf(f), out);
}
int passFileControl(sqlite3_file* f, int op, void* arg) {
  return baseOf(f)->pMethods->xFileControl(baseOf(f), op, arg);
}
int passSectorSize(sqlite3_file* f) {
  return baseOf(f)->pMethods->xSectorSize(baseOf(f));
}
int passDeviceCharacteristics(sqlite3_file* f) {
  return baseOf(f)->pMethods->xDeviceCharacteristics(baseOf(f));
}
int passShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return baseOf(f)->pMethods->xShmMap(baseOf(f), region, size, extend, out);
}
// The log's lock release. A transaction that rolled back may leave pages
// it spilled into the log gathered here; once the write lock goes, another
// connection's commit takes their place in the log, so they are written
// first, as SQLite itself wrote them (past the last commit: never read).
int passShmLock(sqlite3_file* file, int offset, int n, int flags) {
  File* f = reinterpret_cast<File*>(file);
  if ((flags & SQLITE_SHM_UNLOCK) && f->log)
    flush(f->log);
  return baseOf(file)->pMethods->xShmLock(baseOf(file), offset, n, flags);
}
void passShmBarrier(sqlite3_file* f) {
  baseOf(f)->pMethods->xShmBarrier(baseOf(f));
}
int passShmUnmap(sqlite3_file* f, int deleteFlag) {
  return baseOf(f)->pMethods->xShmUnmap(baseOf(f), deleteFlag);
}
int passFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return baseOf(f)->pMethods->xFetch(baseOf(f), offset, amount, out);
}
int passUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return baseOf(f)->pMethods->xUnfetch(baseOf(f), offset, page);
}

// ---- the log: appends gathered, everything else after a flush ----

int logClose(sqlite3_file* file) {
  const int flushed = flush(reinterpret_cast<File*>(file));
  const int rc = passClose(file);
  return flushed != SQLITE_OK ? flushed : rc;
}
int logRead(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
  const int rc = flush(reinterpret_cast<File*>(file));
  return rc != SQLITE_OK ? rc : passRead(file, data, amount, offset);
}
int logWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  File* f = reinterpret_cast<File*>(file);
  const bool appends = f->length > 0 && offset == f->start + f->length;
  if (!appends || f->length + amount > kCapacity) {
    const int rc = flush(f);
    if (rc != SQLITE_OK)
      return rc;
  }
  if (amount > kCapacity)
    return passWrite(file, data, amount, offset);
  if (!f->buffer) {
    f->buffer = static_cast<char*>(std::malloc(kCapacity));
    if (!f->buffer)
      return passWrite(file, data, amount, offset);
  }
  if (f->length == 0)
    f->start = offset;
  std::memcpy(f->buffer + f->length, data, static_cast<size_t>(amount));
  f->length += amount;
  return SQLITE_OK;
}
int logTruncate(sqlite3_file* file, sqlite3_int64 size) {
  const int rc = flush(reinterpret_cast<File*>(file));
  return rc != SQLITE_OK ? rc : passTruncate(file, size);
}
int logSync(sqlite3_file* file, int flags) {
  const int rc = flush(reinterpret_cast<File*>(file));
  return rc != SQLITE_OK ? rc : passSync(file, flags);
}
int logFileSize(sqlite3_file* file, sqlite3_int64* size) {
  const int rc = flush(reinterpret_cast<File*>(file));
  return rc != SQLITE_OK ? rc : passFileSize(file, size);
}
int logFileControl(sqlite3_file* file, int op, void* arg) {
  const int rc = flush(reinterpret_cast<File*>(file));
  return rc != SQLITE_OK ? rc : passFileControl(file, op, arg);
}
int logFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  const int rc = flush(reinterpret_cast<File*>(file));
  return rc != SQLITE_OK ? rc : passFetch(file, offset, amount, out);
}

// Methods of the base's version: later members stay unused by SQLite for
// a file whose version does not have them.
sqlite3_io_methods methodsFor(int version, bool log) {
  sqlite3_io_methods m{};
  m.iVersion = version;
  m.xClose = log ? logClose : passClose;
  m.xRead = log ? logRead : passRead;
  m.xWrite = log ? logWrite : passWrite;
  m.xTruncate = log ? logTruncate : passTruncate;
  m.xSync = log ? logSync : passSync;
  m.xFileSize = log ? logFileSize : passFileSize;
  m.xLock = passLock;
  m.xUnlock = passUnlock;
  m.xCheckReservedLock = passCheckReservedLock;
  m.xFileControl = log ? logFileControl : passFileControl;
  m.xSectorSize = passSectorSize;
  m.xDeviceCharacteristics = passDeviceCharacteristics;
  if (version >= 2) {
    m.xShmMap = passShmMap;
    m.xShmLock = passShmLock;
    m.xShmBarrier = passShmBarrier;
    m.xShmUnmap = passShmUnmap;
  }
  if (version >= 3) {
    m.xFetch = log ? logFetch : passFetch;
    m.xUnfetch = passUnfetch;
  }
  return m;
}

// One table of methods per (base version, log or not), made once.
const sqlite3_io_methods* methods(int version, bool log) {
  static sqlite3_io_methods table[4][2];
  static std::once_flag once;
  std::call_once(once, [] {
    for (int v = 1; v <= 3; ++v) {
      table[v][0] = methodsFor(v, false);
      table[v][1] = methodsFor(v, true);
    }
  });
  if (version < 1)
    version = 1;
  if (version > 3)
    version = 3;
  return &table[version][log ? 1 : 0];
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  File* f = reinterpret_cast<File*>(file);
  f->base = reinterpret_cast<sqlite3_file*>(f + 1);
  f->buffer = nullptr;
  f->start = 0;
  f->length = 0;
  f->name = name;
  f->log = f->database = nullptr;
  file->pMethods = nullptr;
  const int rc = g_base->xOpen(g_base, name, f->base, flags, outFlags);
  if (rc != SQLITE_OK || !f->base->pMethods)
    return rc;
  const bool log = (flags & SQLITE_OPEN_WAL) != 0;
  file->pMethods = methods(f->base->pMethods->iVersion, log);
  std::lock_guard<std::mutex> lk(g_databasesMutex);
  if (flags & SQLITE_OPEN_MAIN_DB) {
    g_databases.push_back(f);
  } else if (log && name) {
    // The log's name is its database's name with a suffix, in the same
    // allocation: the database is found by the very pointer it opened with.
    const char* database = sqlite3_filename_database(name);
    for (File* d : g_databases)
      if (d->name == database && !d->log) {
        d->log = f;
        f->database = d;
        break;
      }
  }
  return SQLITE_OK;
}

// The rest of the file system is the base's.
int remove(sqlite3_vfs*, const char* name, int syncDir) {
  return g_base->xDelete(g_base, name, syncDir);
}
int access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return g_base->xAccess(g_base, name, flags, out);
}
int fullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_base->xFullPathname(g_base, name, size, out);
}
void* dlOpen(sqlite3_vfs*, const char* name) {
  return g_base->xDlOpen(g_base, name);
}
void dlError(sqlite3_vfs*, int size, char* out) {
  g_base->xDlError(g_base, size, out);
}
void (*dlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return g_base->xDlSym(g_base, handle, symbol);
}
void dlClose(sqlite3_vfs*, void* handle) {
  g_base->xDlClose(g_base, handle);
}
int randomness(sqlite3_vfs*, int size, char* out) {
  return g_base->xRandomness(g_base, size, out);
}
int sleep(sqlite3_vfs*, int micros) {
  return g_base->xSleep(g_base, micros);
}
int currentTime(sqlite3_vfs*, double* out) {
  return g_base->xCurrentTime(g_base, out);
}
int lastError(sqlite3_vfs*, int size, char* out) {
  return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, out) : 0;
}
int currentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  return g_base->xCurrentTimeInt64(g_base, out);
}

}  // namespace

const char* walWriteBufferVfs() {
  static const char* name = [] () -> const char* {
    if (sqlite3_initialize() != SQLITE_OK)
      return nullptr;
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base || g_base->iVersion < 2)
      return nullptr;
    static sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + g_base->szOsFile;
    vfs.mxPathname = g_base->mxPathname;
    vfs.zName = kVfsName;
    vfs.xOpen = open;
    vfs.xDelete = remove;
    vfs.xAccess = access;
    vfs.xFullPathname = fullPathname;
    vfs.xDlOpen = dlOpen;
    vfs.xDlError = dlError;
    vfs.xDlSym = dlSym;
    vfs.xDlClose = dlClose;
    vfs.xRandomness = randomness;
    vfs.xSleep = sleep;
    vfs.xCurrentTime = currentTime;
    vfs.xGetLastError = lastError;
    vfs.xCurrentTimeInt64 = currentTimeInt64;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? kVfsName : nullptr;
  }();
  return name;
}

}  // namespace quillon
