# Guest images built from listings of the project's own: the BIOS (bios/, see bios.inc there) and the
# boot program's EXE (game_text/, see game_text.inc there). Each listing is assembled with the cross
# binutils, the blocks laid out by the linker script written from the objects, the image linked and
# copied out, and the generator's entry list gathered from the listings.

find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(KV_MIPS_AS mipsel-linux-gnu-as REQUIRED)
find_program(KV_MIPS_LD mipsel-linux-gnu-ld REQUIRED)
find_program(KV_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
set(KV_BIOS_LISTING_DIR ${CMAKE_SOURCE_DIR}/bios)
set(KV_BIOS_IMAGE_TOOL ${CMAKE_SOURCE_DIR}/bios/bios_image.py)
file(GLOB KV_BIOS_LISTING_INCLUDES CONFIGURE_DEPENDS ${KV_BIOS_LISTING_DIR}/*.inc)

# kv_bios_image(<name> LISTINGS <files...>)
# The 512 KiB image <name>.bin, its entry list <name>.entries and the header <name>_stops.h of its stop loops
# in the folder <name> of the current build folder; their paths go to <name>_IMAGE, <name>_ENTRIES and
# <name>_STOPS, and the target <name>_image builds them.
function(kv_bios_image name)
  cmake_parse_arguments(B "" "" "LISTINGS" ${ARGN})
  if(NOT B_LISTINGS)
    message(FATAL_ERROR "kv_bios_image(${name}): LISTINGS is required")
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(image ${work}/${name}.bin)
  set(entries ${work}/${name}.entries)
  set(stops ${work}/${name}_stops.h)
  add_custom_command(OUTPUT ${image} ${entries} ${stops}
    COMMAND ${Python3_EXECUTABLE} ${KV_BIOS_IMAGE_TOOL} --as ${KV_MIPS_AS} --ld ${KV_MIPS_LD}
            --objcopy ${KV_MIPS_OBJCOPY} --script ${KV_BIOS_LISTING_DIR}/videdozu.ld
            --include ${KV_BIOS_LISTING_DIR} --work ${work} --image ${image} --entries ${entries}
            --stops ${stops} ${B_LISTINGS}
    DEPENDS ${B_LISTINGS} ${KV_BIOS_IMAGE_TOOL} ${KV_KIVREL_SOURCES} ${KV_BIOS_LISTING_DIR}/videdozu.ld
            ${KV_BIOS_LISTING_INCLUDES}
    COMMENT "bios: assemble and link ${name}" VERBATIM)
  add_custom_target(${name}_image DEPENDS ${image} ${entries} ${stops})
  set(${name}_IMAGE ${image} PARENT_SCOPE)
  set(${name}_ENTRIES ${entries} PARENT_SCOPE)
  set(${name}_STOPS ${stops} PARENT_SCOPE)
endfunction()

set(KV_GAME_LISTING_DIR ${CMAKE_SOURCE_DIR}/game_text)
file(GLOB KV_GAME_LISTING_INCLUDES CONFIGURE_DEPENDS ${KV_GAME_LISTING_DIR}/*.inc)

# kv_game_image(<name> LISTINGS <files...> LOAD <address> SIZE <bytes> ENTRY <address> [SCRIPT <file>]
#               [INCLUDES <folders...>] [DEPENDS <files...>])
# A PS-X EXE <name>.exe of game listings, its text the SIZE bytes from LOAD (the linker template SCRIPT,
# by default the boot program's game_text/game_text.ld, gives the same window), and its entry list
# <name>.entries, in the folder <name> of the current build folder; their paths go to <name>_EXE and
# <name>_ENTRIES, and the target <name>_image builds them. INCLUDES are further folders the listings
# include from (files the build writes), DEPENDS those files.
function(kv_game_image name)
  cmake_parse_arguments(G "" "LOAD;SIZE;ENTRY;SCRIPT" "LISTINGS;INCLUDES;DEPENDS" ${ARGN})
  if(NOT G_LISTINGS OR NOT G_LOAD OR NOT G_SIZE OR NOT G_ENTRY)
    message(FATAL_ERROR "kv_game_image(${name}): LISTINGS, LOAD, SIZE and ENTRY are required")
  endif()
  if(NOT G_SCRIPT)
    set(G_SCRIPT ${KV_GAME_LISTING_DIR}/game_text.ld)
  endif()
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(exe ${work}/${name}.exe)
  set(entries ${work}/${name}.entries)
  set(includes)
  foreach(d ${G_INCLUDES})
    list(APPEND includes --include ${d})
  endforeach()
  add_custom_command(OUTPUT ${exe} ${entries}
    COMMAND ${Python3_EXECUTABLE} ${KV_BIOS_IMAGE_TOOL} --kind game --load ${G_LOAD} --size ${G_SIZE}
            --entry ${G_ENTRY} --as ${KV_MIPS_AS} --ld ${KV_MIPS_LD} --objcopy ${KV_MIPS_OBJCOPY}
            --script ${G_SCRIPT} --include ${KV_BIOS_LISTING_DIR}
            --include ${KV_GAME_LISTING_DIR} ${includes} --work ${work} --image ${exe} --entries ${entries}
            ${G_LISTINGS}
    DEPENDS ${G_LISTINGS} ${G_DEPENDS} ${KV_BIOS_IMAGE_TOOL} ${KV_KIVREL_SOURCES} ${G_SCRIPT}
            ${KV_GAME_LISTING_INCLUDES} ${KV_BIOS_LISTING_INCLUDES}
    COMMENT "game_text: assemble and link ${name}" VERBATIM)
  add_custom_target(${name}_image DEPENDS ${exe} ${entries})
  set(${name}_EXE ${exe} PARENT_SCOPE)
  set(${name}_ENTRIES ${entries} PARENT_SCOPE)
endfunction()
