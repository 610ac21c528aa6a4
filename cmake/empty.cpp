// The shared library is the core archive, linked whole.
