// Exports one function a second time under another name. On Windows the
// module-definition file made from the export list does this ("ALIAS = TARGET");
// on ELF the alias must be made in the translation unit that defines TARGET.
#pragma once

#ifdef _WIN32
#define ZT_EXPORT_ALIAS(alias, target)
#else
#define ZT_EXPORT_ALIAS(alias, target) \
    extern "C" __attribute__((copy(target), visibility("default"), __alias__(#target))) decltype(::alias) alias;
#endif
