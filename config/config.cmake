# The program's compiled-in configuration: identity, window icon, embedded local assets (target
# vimel_config) and the build settings header (one per program variant, vimel_add_build_settings).
include(${CMAKE_CURRENT_LIST_DIR}/cmake/PanelUrlCheck.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/cmake/CxxStringLiteral.cmake)
set(VIMEL_CONFIG_DIR ${CMAKE_CURRENT_LIST_DIR})

# vimel_add_build_settings(TARGET name PANEL_URL url PANEL_DOMAIN domain WINDOW_TITLE title
#                          [UPDATE_PUBLIC_KEY key] [UPDATE_SIGNATURE_URL url])
# An INTERFACE target whose include folder holds "build_settings.hpp" with these values. Each
# variant has a folder of its own, so the shipped program and the test build share the header
# name and differ in content.
function(vimel_add_build_settings)
  cmake_parse_arguments(S "" "TARGET;PANEL_URL;PANEL_DOMAIN;WINDOW_TITLE;UPDATE_PUBLIC_KEY;UPDATE_SIGNATURE_URL" "" ${ARGN})
  vimel_check_panel_url(URL "${S_PANEL_URL}" DOMAIN "${S_PANEL_DOMAIN}")
  vimel_cxx_string_literal(SETTINGS_PANEL_URL "${S_PANEL_URL}")
  vimel_cxx_string_literal(SETTINGS_PANEL_DOMAIN "${S_PANEL_DOMAIN}")
  vimel_cxx_string_literal(SETTINGS_WINDOW_TITLE "${S_WINDOW_TITLE}")
  vimel_cxx_string_literal(SETTINGS_UPDATE_PUBLIC_KEY "${S_UPDATE_PUBLIC_KEY}")
  vimel_cxx_string_literal(SETTINGS_UPDATE_SIGNATURE_URL "${S_UPDATE_SIGNATURE_URL}")
  set(dir ${CMAKE_BINARY_DIR}/config/${S_TARGET})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build_settings.hpp.in ${dir}/build_settings.hpp
                 @ONLY)
  add_library(${S_TARGET} INTERFACE)
  target_include_directories(${S_TARGET} INTERFACE ${dir})
endfunction()

# ---- Embedded local assets: every file under dist-stub/, brotli-compressed at build time -------
set(asset_root ${PROJECT_SOURCE_DIR}/dist-stub)
file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS ${asset_root}/*)
list(SORT asset_files)
set(asset_entries "")
set(asset_outputs "")
foreach(file IN LISTS asset_files)
  file(RELATIVE_PATH relative ${asset_root} ${file})
  if(NOT relative MATCHES "^[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*$")
    message(FATAL_ERROR "dist-stub/${relative}: asset names are limited to A-Z a-z 0-9 . _ - and /")
  endif()
  get_filename_component(extension ${file} LAST_EXT)
  string(TOLOWER "${extension}" extension)
  set(mime application/octet-stream)
  if(extension STREQUAL ".html")
    set(mime text/html)
  elseif(extension STREQUAL ".js" OR extension STREQUAL ".mjs")
    set(mime text/javascript)
  elseif(extension STREQUAL ".css")
    set(mime text/css)
  elseif(extension STREQUAL ".json")
    set(mime application/json)
  elseif(extension STREQUAL ".svg")
    set(mime image/svg+xml)
  elseif(extension STREQUAL ".png")
    set(mime image/png)
  elseif(extension STREQUAL ".ico")
    set(mime image/x-icon)
  elseif(extension STREQUAL ".txt")
    set(mime text/plain)
  endif()
  set(compressed ${CMAKE_BINARY_DIR}/config/assets/${relative}.br)
  get_filename_component(compressed_dir ${compressed} DIRECTORY)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${compressed_dir}
    COMMAND ${BROTLI_EXE} --quality=11 --force --output=${compressed} ${file}
    DEPENDS ${file}
    COMMENT "Compressing dist-stub/${relative}"
    VERBATIM)
  list(APPEND asset_entries "/${relative}|${mime}|${compressed}|${file}")
  list(APPEND asset_outputs ${compressed})
endforeach()

set(asset_cpp ${CMAKE_BINARY_DIR}/config/generated/embedded_assets.cpp)
set(asset_hpp ${CMAKE_BINARY_DIR}/config/generated/embedded_assets.hpp)
# One entry per line, so that no list separator has to pass through the command line.
set(asset_list_file ${CMAKE_BINARY_DIR}/config/generated/asset_entries.txt)
string(REPLACE ";" "\n" asset_lines "${asset_entries}")
file(CONFIGURE OUTPUT ${asset_list_file} CONTENT "${asset_lines}\n" @ONLY)
add_custom_command(
  OUTPUT ${asset_cpp} ${asset_hpp}
  COMMAND ${CMAKE_COMMAND} -DENTRIES_FILE=${asset_list_file} -DOUT_CPP=${asset_cpp}
          -DOUT_HPP=${asset_hpp} -P ${VIMEL_CONFIG_DIR}/cmake/AssetTable.cmake
  DEPENDS ${asset_outputs} ${asset_files} ${asset_list_file}
          ${VIMEL_CONFIG_DIR}/cmake/AssetTable.cmake
  COMMENT "Generating the embedded asset table"
  VERBATIM)

add_library(vimel_config STATIC ${VIMEL_CONFIG_DIR}/app_context.cpp ${asset_cpp})
target_include_directories(vimel_config PUBLIC ${VIMEL_CONFIG_DIR}
                           PRIVATE ${CMAKE_BINARY_DIR}/config/generated)
target_link_libraries(vimel_config PUBLIC shell_core)
target_compile_options(vimel_config PRIVATE ${VIMEL_WARNINGS})
embed_text(TARGET vimel_config FILE ${PROJECT_SOURCE_DIR}/icons/32x32.rgba
           SYMBOL window_icon_rgba NAMESPACE vimel::embedded)
