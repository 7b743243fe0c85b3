#pragma once
// Not a Win32 interface: the process's SQLite settings, shared by every
// SQLite database of the process (the registry store, the media library
// store, the catalogue).

// Sets SQLite up once per process, before the first database opens: its
// memory statistics are off (nothing reads them, and counting them takes a
// process-wide mutex at every allocation), and a connection has no mutex
// of its own: it must never be used by two threads at once. Every opener
// of a SQLite database calls it first; later calls do nothing.
void PlatformSqliteSetUp();
