/* The Duktape engine, compiled from the system's amalgamation with our
 * configuration (ZopDuktapeConfig.h, forced in front), and the helpers that
 * need its internals. */
#include "duktape.c"

/* Looks up `key` on the object at obj_idx, then along its prototype chain,
 * as own properties only. A plain data property: pushes its value and
 * returns 1. An accessor: returns -1, no property: 0, nothing pushed.
 * Runs no script: no getter, no proxy trap. */
DUK_EXTERNAL int zop_duk_get_data_prop(duk_hthread *thr, duk_idx_t obj_idx, const char *key) {
	duk_hobject *obj;
	duk_hstring *name;
	duk_propdesc desc;
	duk_uint_t sanity = DUK_HOBJECT_PROTOTYPE_CHAIN_SANITY;

	obj = duk_get_hobject(thr, obj_idx);
	if (obj == NULL) {
		return 0;
	}
	duk_push_string(thr, key);
	name = duk_known_hstring(thr, -1);
	while (obj != NULL && sanity-- > 0) {
		if (duk_hobject_get_own_propdesc(thr, obj, name, &desc, DUK_GETDESC_FLAG_PUSH_VALUE)) {
			if (desc.flags & DUK_PROPDESC_FLAG_ACCESSOR) {
				duk_pop_2(thr);
				return -1;
			}
			duk_remove_m2(thr);
			return 1;
		}
		obj = DUK_HOBJECT_GET_PROTOTYPE(thr->heap, obj);
	}
	duk_pop(thr);
	return 0;
}

/* Brings the running thread's next execution interrupt forward to its next
 * instruction, where the limits are checked. Called when an allocation is
 * refused: each refusal costs several garbage collection rounds, so a script
 * that catches the failures and tries again would otherwise wait for
 * hundreds of thousands of such instructions before the next check. */
DUK_EXTERNAL void zop_duk_interrupt_soon(duk_hthread *thr) {
	duk_hthread *running = thr->heap->curr_thread;
	if (running != NULL) {
		running->interrupt_counter = 0;
	}
}
