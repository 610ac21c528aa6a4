// The moment the library leaves the process. Windows: FreeLibrary of a
// process that goes on running; at process exit nothing runs, since the
// other threads have been stopped wherever they were, perhaps holding a
// lock, and the system closes every handle itself. POSIX: dlclose and exit
// alike (the two cannot be told apart there), after the program's own global
// objects and everything that links against the library have been finalised.
//
// The handler runs inside the system loader: it must not wait for locks
// another thread may hold or for threads to end; closing handles is fine.
#pragma once

namespace zt::platform {

using UnloadHandler = void (*)() noexcept;

// One handler for the library; a later call replaces it.
void SetUnloadHandler(UnloadHandler handler) noexcept;

// The system's unload entry point: runs the handler once.
void RunUnloadHandler() noexcept;

}  // namespace zt::platform
