// Initialisation and shutdown of the whole engine.
#pragma once

// Registers what the ends of the program and the menus need from this top
// floor: the exit screen, the shutdown, the message box and the menu commands.
// Runs first thing in main, and in every test program.
void install_engine_steps();

// Keyboard, random seed, settings, window, timers, screen, mouse, sound,
// volumes and the large font, in that order.
void init_engine();
// Frees the engine's data; safe to call twice.
void shutdown_engine();
