// The commands of the menus' buttons, by id.
#pragma once

class Menu;

// Runs command id of a button of menu; index is the clicked hotspot. Ids
// without a command do nothing.
void run_menu_command(Menu &menu, int id, int index);
// Makes run_menu_command the menus' command runner.
void install_menu_commands();
