# KazHelpers.cmake: one static library per subsystem folder.
#   kaz_add_library(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# makes kaz_<name> with the alias kaz::<name>.
function(kaz_add_library name)
  cmake_parse_arguments(L "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(kaz_${name} STATIC ${L_SOURCES})
  add_library(kaz::${name} ALIAS kaz_${name})
  target_link_libraries(kaz_${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE kaz::build_flags ${L_PRIVATE_LIBS})
endfunction()
