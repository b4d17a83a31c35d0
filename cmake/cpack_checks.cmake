# SPDX-License-Identifier: MIT
# Run by cpack before it packs: a Debian package needs its dependencies, which dpkg-shlibdeps
# (dpkg-dev) reads off the programs. Without it CPack would write a package that depends on
# nothing, so stop instead; and say so when the package has no real maintainer address.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(dpkg_shlibdeps dpkg-shlibdeps)
  if(NOT dpkg_shlibdeps)
    message(FATAL_ERROR "The Debian package's dependencies come from dpkg-shlibdeps, which is "
      "missing: install Debian's dpkg-dev")
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_CONTACT_SET)
    message(WARNING "The package has no maintainer address: configure with "
      "-DDIVBENCH_PACKAGE_CONTACT=\"Name <address>\"")
  endif()
endif()
