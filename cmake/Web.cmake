# The web page (web/): the codec and the installer-file library compiled
# to WebAssembly by a second build of the project with Emscripten's
# toolchain file, whenever emcc is there, into ${CMAKE_BINARY_DIR}/web
# (index.html, its script, the worker, veld_web.js and veld_web.wasm),
# with the installer stubs this build makes beside them, so the page packs
# what veld pack packs without a request beyond its own origin.
find_program(VELD_EMCC NAMES emcc)
if(NOT VELD_EMCC)
  message(STATUS "web page skipped: needs emcc (Debian: emscripten)")
  return()
endif()
# One page serves every host build type: the sanitized build leaves it to
# the plain one.
if(VELD_SANITIZE OR VELD_FUZZ OR CMAKE_CROSSCOMPILING OR NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
get_filename_component(veld_emcc_real ${VELD_EMCC} REALPATH)
get_filename_component(veld_emscripten_dir ${veld_emcc_real} DIRECTORY)
set(veld_emscripten_toolchain ${veld_emscripten_dir}/cmake/Modules/Platform/Emscripten.cmake)
if(NOT EXISTS ${veld_emscripten_toolchain})
  message(STATUS "web page skipped: no ${veld_emscripten_toolchain}")
  return()
endif()

set(VELD_WEB_DIR ${CMAKE_BINARY_DIR}/web)
# Debian's emscripten runs its JavaScript optimizer with Debian's node
# modules (acorn), which a node of another origin does not look for: the
# sub-build's configuring, compiling and linking get NODE_PATH.
set(veld_node_path NODE_PATH=/usr/share/nodejs)
include(ExternalProject)
ExternalProject_Add(veld_web_wasm
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/web-build
  LIST_SEPARATOR |
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env ${veld_node_path} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
    -B ${CMAKE_BINARY_DIR}/web-build
    -DCMAKE_TOOLCHAIN_FILE=${veld_emscripten_toolchain}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_CXX_COMPILER_LAUNCHER=env|${veld_node_path}
    -DCMAKE_CXX_LINKER_LAUNCHER=env|${veld_node_path}
    -DVELD_TESTS=OFF
    -DVELD_INSTALLER_FILE_THREADS=OFF
    -DVELD_WEB_OUT=${VELD_WEB_DIR}
  # The sub-build's own make decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

# The stubs this build makes, as veld pack --target takes them.
set(veld_web_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
    ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/decomp ${VELD_WEB_DIR}/stubs/decomp)
set(veld_web_stub_targets decomp)
foreach(system ${veld_stub_systems})
  if(TARGET decomp_${system})
    list(APPEND veld_web_copies COMMAND ${CMAKE_COMMAND} -E copy_if_different
         ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/decomp-${system}.exe ${VELD_WEB_DIR}/stubs/decomp-${system}.exe)
    list(APPEND veld_web_stub_targets decomp_${system})
  endif()
endforeach()
add_custom_target(veld_web ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELD_WEB_DIR}/stubs ${veld_web_copies} VERBATIM)
add_dependencies(veld_web veld_web_wasm ${veld_web_stub_targets})
message(STATUS "web page: ${VELD_WEB_DIR}")
