#pragma once
// A file layer over SQLite's own that gathers a transaction's appends to the
// write-ahead log and writes them in one call when the commit syncs the log
// (or earlier, before anything reads, sizes, truncates or writes the log
// elsewhere, and before the database file releases a log lock, so pages a
// rolled-back transaction spilled are written before another connection may
// write there). SQLite writes each log frame as two calls, a header and a page,
// so a commit of a few pages costs many system calls; through this layer it
// costs one. The bytes that reach the file and their order are SQLite's own.
//
// Sound only while every commit syncs the log (synchronous FULL or EXTRA):
// the log's index, which other connections read, is updated after that sync.
// Databases opened through it set FULL themselves.

namespace quillon {

// The name of the layer's file system, registered on first use (not as the
// default); null when it could not be registered.
const char* walWriteBufferVfs();

}  // namespace quillon
