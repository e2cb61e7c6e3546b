// The services above the console (the debug server, the mods, frame generation, HD textures, the overlay
// loader) reach it only as each fills its group of the console's service table (one header a service:
// core/service_debug.h, core/service_mods.h, ...).
#pragma once

// Fills the machine's table of calls up into execution (execution_register_machine_hooks) and every
// service's group, and registers the renderers with the GPU's back-end table (gl_backend_register): the
// machine and the GPU, below them, cannot name them. Called first in kivrel_main and at the start of start_session, before
// anything of the console can call a service: before a disc is opened or the guest runs. Filling again
// installs the same routines.
void register_console_services();

// Fills each service's table of what it asks of the others (debug/debug_service_calls.h,
// framegen/framegen_service_calls.h, mods/mod_service_calls.h, overlays/overlay_service_calls.h): no
// service names another. Part of register_console_services; a test program that links every service has
// it done before main, as the program has it done first of all.
void register_service_calls();

// Hands the console the compiled code this program links: the built-in BIOS back ends to the registry
// and the game text to the dispatcher. Called right after register_console_services; the console itself
// names neither, so a program without them runs the BIOS and the game from the interpreter.
void install_console_programs();
