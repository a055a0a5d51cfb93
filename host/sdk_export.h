// Export macros for the two sides of the plugin boundary.
//
// KORRIN_SDK_API marks what the host's SDK library (pluginsdk) exports and a
// plugin imports. KORRIN_PLUGIN_API marks what a plugin module exports for the
// host to find: its registration record, factory, teardown and the members of
// the plugin base class. The host never links a plugin module, so outside a
// plugin build KORRIN_PLUGIN_API expands to nothing rather than to an import.
#pragma once

#if defined(_WIN32)
#if defined(KORRIN_SDK_BUILD)
#define KORRIN_SDK_API __declspec(dllexport)
#else
#define KORRIN_SDK_API __declspec(dllimport)
#endif
#if defined(KORRIN_PLUGIN_BUILD)
#define KORRIN_PLUGIN_API __declspec(dllexport)
#else
#define KORRIN_PLUGIN_API
#endif
#else
#define KORRIN_SDK_API __attribute__((visibility("default")))
#define KORRIN_PLUGIN_API __attribute__((visibility("default")))
#endif
