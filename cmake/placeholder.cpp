// Keeps a library target valid while its first sources are being written.
