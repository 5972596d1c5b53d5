# The hardening of an optimised build, as Debian builds its packages: checked
# buffer functions, stack protection, position-independent executables and
# relocations read-only after start. The debug (sanitizer) build goes
# without: the fortified functions need optimisation, and the sanitizers
# check more.
option(ORVIK_HARDENING "Build optimised binaries with Debian's hardening flags" ON)
if(ORVIK_HARDENING AND NOT ORVIK_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
