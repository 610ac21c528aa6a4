// An outside library loaded at run time, its functions looked up by name.
#pragma once

#include <memory>
#include <string>

namespace zt::platform {

class SharedLibrary {
public:
    virtual ~SharedLibrary() = default;
    // The address of the exported function `name`, or null.
    virtual void* Symbol(const char* name) const = 0;
    // The library stays loaded after this object is gone, until the process
    // ends (for an unload of ours, inside which freeing a library is unsafe).
    virtual void StayLoaded() noexcept {}
};

// Loads the library of the base name `name` (ASCII): "<name>.dll" on Windows,
// looked for in the application's directory, then in the directory of the
// module this code is part of (ztReader.dll), then in the system directory,
// and never in the current directory or on the PATH, so that a DLL planted
// beside a document does not run; "lib<name>.so" elsewhere, through the
// dynamic loader's usual search. Null when it is not found or does not load.
// The library stays loaded while the object lives.
std::unique_ptr<SharedLibrary> LoadSharedLibrary(const std::string& name);

}  // namespace zt::platform
