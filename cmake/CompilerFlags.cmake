# Flags shared by every target of the project.
#
# Single-precision results must not depend on the compiler's appetite for
# fused multiply-add, so contraction is off and fast-math is never used: the
# same seed gives the same figures with any compiler that honours IEEE floats.
add_compile_options(-Wall -Wextra -ffp-contract=off -fno-fast-math)

if(OCTREE_DEMO_WERROR)
  add_compile_options(-Werror)
endif()

if(OCTREE_DEMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# ThreadSanitizer cannot share a program with AddressSanitizer, so it has a
# build of its own.
if(OCTREE_DEMO_SANITIZE_THREAD)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
