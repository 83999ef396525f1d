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

/* Whether destroying the heap could run script: an object with a finalizer
 * (Duktape keeps a flag on every object that has one, and decides on that
 * flag alone), or objects already waiting for finalization. When it could
 * not, the heap's memory may simply be released: nothing else happens when
 * Duktape frees a heap. */
DUK_EXTERNAL int zop_duk_heap_may_finalize(duk_hthread *thr) {
	duk_heap *heap = thr->heap;
	duk_heaphdr *curr;

#if defined(DUK_USE_FINALIZER_SUPPORT)
	if (heap->finalize_list != NULL) {
		return 1;
	}
#endif
#if defined(DUK_USE_REFERENCE_COUNTING)
	if (heap->refzero_list != NULL) {
		return 1;
	}
#endif
	if (heap->curr_thread != NULL) {
		return 1;
	}
	for (curr = heap->heap_allocated; curr != NULL; curr = DUK_HEAPHDR_GET_NEXT(heap, curr)) {
		if (DUK_HEAPHDR_GET_TYPE(curr) == DUK_HTYPE_OBJECT &&
		    DUK_HOBJECT_HAS_HAVE_FINALIZER((duk_hobject *) curr)) {
			return 1;
		}
	}
	return 0;
}

/* A new heap's collection trigger starts at zero, so its first allocation
 * after set-up runs a full collection over the built-in objects that were
 * just made, with nothing to collect. Sets the trigger as that collection
 * would leave it instead (from the objects and strings the heap holds). */
DUK_EXTERNAL void zop_duk_settle_new_heap(duk_hthread *thr) {
#if defined(DUK_USE_VOLUNTARY_GC) && (DUK_USE_STRTAB_MINSIZE != DUK_USE_STRTAB_MAXSIZE)
	duk_heap *heap = thr->heap;
	duk_heaphdr *curr;
	duk_size_t count = heap->st_count;

	if (heap->ms_trigger_counter > 0) {
		return;
	}
	for (curr = heap->heap_allocated; curr != NULL; curr = DUK_HEAPHDR_GET_NEXT(heap, curr)) {
		count++;
	}
	heap->ms_trigger_counter =
	    (duk_int_t) ((count / 256) * DUK_HEAP_MARK_AND_SWEEP_TRIGGER_MULT + DUK_HEAP_MARK_AND_SWEEP_TRIGGER_ADD);
#else
	DUK_UNREF(thr);
#endif
}
