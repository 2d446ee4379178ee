/* The start code of a shared object built for ARMv6.

   The cross toolchain's own start files (crti.o, crtbeginS.o, crtendS.o,
   crtn.o) come with its ARMv7 C library, and crtbeginS.o holds Thumb-2 code
   that runs as soon as the object is loaded: an ARM1176 cannot execute it.
   This file, compiled with the target's flags, takes the place of
   crtbeginS.o; the other three are empty. Of what crtbeginS.o does only one
   thing matters to a C++ module on this target: the handle that owns the
   module's static destructors, and running them when the module is unloaded.
   (Transactional-memory clones and .eh_frame registration are unused: ARM
   unwinds through .ARM.exidx, which the C library finds by itself.) */

/* __cxa_atexit records this as the owner of each static destructor. */
void* __dso_handle __attribute__((visibility("hidden"))) = &__dso_handle;

extern void __cxa_finalize(void* dso) __attribute__((weak));

/* Runs the destructors this module registered, at dlclose or exit. */
static void glowtide_run_static_destructors(void) {
  if (__cxa_finalize) __cxa_finalize(__dso_handle);
}

__attribute__((section(".fini_array"),
               used)) static void (*glowtide_fini_entry)(void) = glowtide_run_static_destructors;
