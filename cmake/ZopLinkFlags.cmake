# Start-up cost: every shared library a process loads costs mapping it and
# relocating its symbols, which is nearly all of what `tav --version` does.
# The flags that keep that small for our own programs and libraries, in one
# place (measured by bench/atlas/atlas_bench.py):
#   -O1, --as-needed              a binary names only the libraries whose
#                                 symbols it uses, in optimised hash tables;
#   -fno-semantic-interposition   calls inside one of our libraries go to its
#                                 own functions directly (none of them is
#                                 meant to be replaced by another library);
#   -Bsymbolic-functions          and are bound at link time, not looked up
#                                 at load. Data (type information, the
#                                 registries' singletons) stays one per process.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  add_compile_options(-fno-semantic-interposition)
  add_link_options(LINKER:-O1 LINKER:--as-needed)
  add_link_options("$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>:LINKER:-Bsymbolic-functions>")
endif()
