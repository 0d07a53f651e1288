# onvela_embed(<target> <dir> <function>): compiles the files under <dir> into <target> as a table
# returned by onvela::<function>(). The table is regenerated when a file there changes.
# ONVELA_EMBED_GEN names the generator (the embed_gen target by default; a cross build passes a
# host-built program) and ONVELA_EMBED_OPTIONS its options (--stored for builds without Brotli).
if(NOT DEFINED ONVELA_EMBED_GEN)
  set(ONVELA_EMBED_GEN embed_gen)
endif()

function(onvela_embed target dir function)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*")
  set(out "${CMAKE_BINARY_DIR}/generated/${target}.cpp")
  set(stamp "${CMAKE_BINARY_DIR}/generated/${target}.stamp")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS "${out}"
    COMMAND ${ONVELA_EMBED_GEN} ${ONVELA_EMBED_OPTIONS} "${dir}" "${out}" "${function}"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${ONVELA_EMBED_GEN} ${files}
    COMMENT "Embedding ${dir}"
    VERBATIM)
  add_custom_target(${target}_gen DEPENDS "${stamp}")
  add_library(${target} OBJECT "${out}")
  add_dependencies(${target} ${target}_gen)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/src")
endfunction()
