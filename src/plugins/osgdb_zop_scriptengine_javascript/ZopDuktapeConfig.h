/* Forced in front of the Duktape amalgamation when we compile it: the stock
 * configuration, plus the hooks that let the engine stop a script (the
 * execution-timeout check between bytecode instructions, and the native
 * stack check, which Duktape also runs inside built-ins: on native calls,
 * number conversions, regular expression steps and JSON levels), and hidden
 * visibility for the whole engine (no duk_ symbol leaves our library). */
#ifndef ZOP_SCRIPTENGINE_ZOPDUKTAPECONFIG_H
#define ZOP_SCRIPTENGINE_ZOPDUKTAPECONFIG_H 1

#define DUK_COMPILING_DUKTAPE
#include "duk_config.h"

#undef DUK_EXTERNAL_DECL
#undef DUK_EXTERNAL
#define DUK_EXTERNAL_DECL __attribute__((visibility("hidden"))) extern
#define DUK_EXTERNAL      __attribute__((visibility("hidden")))

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) zop_duk_exec_timeout_check(udata)
/* Expanded where the running thread is `thr`; no thread-local state, which a
 * module that is unloaded must not leave behind. */
#define DUK_USE_NATIVE_STACK_CHECK() zop_duk_builtin_check(thr->heap->heap_udata)

__attribute__((visibility("hidden"))) int zop_duk_exec_timeout_check(void* udata);
__attribute__((visibility("hidden"))) int zop_duk_builtin_check(void* udata);

#endif
