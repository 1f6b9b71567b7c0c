# Contents/Resources of every bundle: Snapshots/<CID>_snapshot.png, rendered by the headless
# painter (varnolith-snapshot), and moduleinfo.json, written by varnolith-moduleinfo from the
# built module's own factory, so the file can never disagree with what a host loads.
#
# The Windows build describes its own modules with a Windows build of varnolith-moduleinfo run
# under Wine; its snapshots come from a native build of varnolith-snapshot (the Win32 editor
# paints the same panel, but only the headless painter renders without a window system).

# Scale factors of the shipped snapshots; each gets a render (any factor but 1.0 through
# `varnolith-snapshot --scale`) and an entry in "Snapshots".
set(VARNOLITH_SNAPSHOT_SCALES 1.0 2.0)

set(_default_resources ON)
if(VARNOLITH_BUILD_FUZZERS OR (NOT WIN32 AND NOT VARNOLITH_BUILD_TOOLS))
  set(_default_resources OFF)  # no snapshot tool in these builds
endif()
option(VARNOLITH_BUNDLE_RESOURCES "Write moduleinfo.json and snapshots into the bundles" ${_default_resources})
if(NOT VARNOLITH_BUNDLE_RESOURCES)
  return()
endif()

add_subdirectory(${PROJECT_SOURCE_DIR}/tools/moduleinfo ${PROJECT_BINARY_DIR}/tools/moduleinfo)

if(WIN32)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    message(FATAL_ERROR "The Windows bundles' moduleinfo.json needs Wine (scripts/install-deps.sh --windows), "
                        "or -DVARNOLITH_BUNDLE_RESOURCES=OFF")
  endif()
  # The painter, built natively beside the cross build.
  include(ExternalProject)
  set(_native ${PROJECT_BINARY_DIR}/native)
  set(_snapshot_tool ${_native}/tools/snapshot/varnolith-snapshot)
  ExternalProject_Add(native_snapshot
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${_native}
    CMAKE_GENERATOR ${CMAKE_GENERATOR}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVARNOLITH_WERROR=${VARNOLITH_WERROR} -DVARNOLITH_BUILD_TESTS=OFF
               -DVARNOLITH_BUILD_BENCHMARKS=OFF -DVARNOLITH_BUILD_TOOLS=ON -DVARNOLITH_BUNDLE_RESOURCES=OFF
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${_native} --target varnolith-snapshot
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${_snapshot_tool}
    INSTALL_COMMAND "")
  set(_snapshot_depends native_snapshot ${_snapshot_tool})

  # The same prefix the Windows suites use. Preparing it is idempotent; the first set-up of a
  # fresh prefix on a loaded machine has been seen to fail once, so it gets a second run.
  set(_wineprefix ${PROJECT_BINARY_DIR}/wineprefix)
  set(_prepare ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/wineprefix.stamp
    COMMAND sh -c "\"$0\" \"$1\" || \"$0\" \"$1\"" ${_prepare} ${_wineprefix}
    COMMAND ${CMAKE_COMMAND} -E touch ${PROJECT_BINARY_DIR}/wineprefix.stamp
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh
    COMMENT "Preparing the Wine prefix"
    VERBATIM)
  set(_moduleinfo ${CMAKE_COMMAND} -E env WINEPREFIX=${_wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
                  ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:varnolith-moduleinfo>)
  set(_moduleinfo_depends ${PROJECT_BINARY_DIR}/wineprefix.stamp)
else()
  set(_snapshot_tool $<TARGET_FILE:varnolith-snapshot>)
  set(_snapshot_depends varnolith-snapshot)
  set(_moduleinfo $<TARGET_FILE:varnolith-moduleinfo>)
  set(_moduleinfo_depends "")
endif()

set(_renders ${PROJECT_BINARY_DIR}/snapshots)
file(RELATIVE_PATH _renders_from_bundles ${VARNOLITH_BUNDLE_DIR} ${_renders})
set(_outputs "")
set(_number 1)
foreach(kind IN LISTS VARNOLITH_BUNDLE_KINDS)
  set(name Varnolith${kind})
  set(_pngs "")
  set(_snapshot_args "")
  foreach(scale IN LISTS VARNOLITH_SNAPSHOT_SCALES)
    set(_scale_args "")
    if(NOT scale STREQUAL "1.0")
      set(_scale_args --scale ${scale})
    endif()
    add_custom_command(OUTPUT ${_renders}/${name}_${scale}.png
      COMMAND ${_snapshot_tool} --kind ${_number} ${_scale_args} ${_renders}/${name}_${scale}.png
      DEPENDS ${_snapshot_depends}
      COMMENT "Snapshot of ${name} at ${scale}x")
    list(APPEND _pngs ${_renders}/${name}_${scale}.png)
    # Relative paths: the Windows tool under Wine sees the build tree from its working directory.
    list(APPEND _snapshot_args --snapshot ${scale}=${_renders_from_bundles}/${name}_${scale}.png)
  endforeach()
  set(_json ${VARNOLITH_BUNDLE_DIR}/${name}.vst3/Contents/Resources/moduleinfo.json)
  add_custom_command(OUTPUT ${_json}
    COMMAND ${_moduleinfo} ${name}.vst3 ${PROJECT_VERSION} ${_snapshot_args}
    WORKING_DIRECTORY ${VARNOLITH_BUNDLE_DIR}
    DEPENDS bundle_${kind} varnolith-moduleinfo ${_pngs} ${_moduleinfo_depends}
    COMMENT "moduleinfo.json of ${name}")
  list(APPEND _outputs ${_json})
  math(EXPR _number "${_number} + 1")
endforeach()
add_custom_target(bundle_resources ALL DEPENDS ${_outputs})
