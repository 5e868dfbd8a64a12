#pragma once

// The name of a SQLite VFS, registered on first call, that hands the system each commit's
// write-ahead-log frames in one write (or a few, at most 120 KB each) instead of two writes per page
// (frame header, then page): for a connection that commits many small transactions, each system
// call costing more than the copy. Files other than the log are passed straight through.
//
// The frames of a commit reach the file before the write of its last frame returns, so before
// SQLite makes the commit visible to other connections; a failed write fails that commit. Meant for
// a connection with synchronous = NORMAL and cache_spill off, whose frames are written only at a
// commit: anything still held is written before any other use of the log file and before any
// shared-memory lock of its database changes, so nothing can be written after another
// connection's frames.
const char* walWriteBatchingVfs();
