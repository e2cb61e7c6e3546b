# Guest programs: C and assembly built for the console's CPU (R3000A, no FPU, no PIC, small data off) and
# linked at a given guest address into a flat image <name>.bin, with its symbol list <name>.sym.
# Tests load the image into emulated RAM or ROM and find their entry and result cells through the symbols.

find_program(KV_MIPS_GCC mipsel-linux-gnu-gcc REQUIRED)
find_program(KV_MIPS_OBJCOPY mipsel-linux-gnu-objcopy REQUIRED)
find_program(KV_MIPS_NM mipsel-linux-gnu-nm REQUIRED)

set(KV_GUEST_DIR ${CMAKE_BINARY_DIR}/guest)
set(KV_GUEST_CFLAGS -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -nostdlib -ffreestanding
    -fno-builtin -fno-stack-protector -fno-asynchronous-unwind-tables -fno-unwind-tables -O2 -EL)
set(KV_GUEST_LDSCRIPT ${CMAKE_SOURCE_DIR}/tests/guest/guest.ld)
add_custom_target(guest_programs ALL)

# kv_guest_program(<name> BASE <guest address> SOURCES <files...>)
function(kv_guest_program name)
  cmake_parse_arguments(G "" "BASE" "SOURCES" ${ARGN})
  if(NOT G_BASE)
    set(G_BASE 0x80010000)
  endif()
  set(objs)
  foreach(src ${G_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME)
    set(obj ${KV_GUEST_DIR}/obj/${name}/${stem}.o)
    # The compiler's dependency file makes a program rebuild when a source or header it includes changes.
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${KV_GUEST_DIR}/obj/${name}
      COMMAND ${KV_MIPS_GCC} ${KV_GUEST_CFLAGS} -I${CMAKE_SOURCE_DIR}/tests/guest -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/tests/guest/guest.h
      DEPFILE ${obj}.d
      COMMENT "guest: ${name}/${stem}" VERBATIM)
    list(APPEND objs ${obj})
  endforeach()
  set(elf ${KV_GUEST_DIR}/${name}.elf)
  add_custom_command(OUTPUT ${KV_GUEST_DIR}/${name}.bin ${KV_GUEST_DIR}/${name}.sym
    COMMAND ${KV_MIPS_GCC} ${KV_GUEST_CFLAGS} -T ${KV_GUEST_LDSCRIPT} -Wl,--defsym,GUEST_BASE=${G_BASE}
            -static -no-pie -Wl,--build-id=none -o ${elf} ${objs}
    COMMAND ${KV_MIPS_OBJCOPY} -O binary ${elf} ${KV_GUEST_DIR}/${name}.bin
    COMMAND ${KV_MIPS_NM} -n ${elf} > ${KV_GUEST_DIR}/${name}.sym
    DEPENDS ${objs} ${KV_GUEST_LDSCRIPT}
    COMMENT "guest: link ${name} at ${G_BASE}" VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${KV_GUEST_DIR}/${name}.bin ${KV_GUEST_DIR}/${name}.sym)
  add_dependencies(guest_programs guest_${name})
endfunction()
